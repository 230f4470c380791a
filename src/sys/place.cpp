#include "sys/place.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <string_view>
#include <utility>

namespace kelpor::sys {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit on links followed

constexpr const char* kProtectedLink =
    "a symbolic link of another user in a sticky world-writable directory, which is not "
    "followed (fs.protected_symlinks)";
constexpr const char* kPipe = "a pipe, not a file that can be replaced";
constexpr const char* kSocket = "a socket, not a file that can be replaced";
constexpr const char* kNoPath = "its link names a file that is not at the path it gives (deleted?)";
std::deque<std::string> names_of(std::string_view path) {
    std::deque<std::string> names;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) names.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

std::string join(const std::string& at, const std::string& name) {
    if (at.empty()) return name;
    if (at == "/") return "/" + name;
    return at + "/" + name;
}

std::string base_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The kernel's rule for a link in a sticky world-writable directory (fs.protected_symlinks):
// followed by its owner, or where the directory's owner owns it too.
bool protected_link(const struct stat& directory, const struct stat& link) {
    if (link.st_uid == ::geteuid()) return false;
    if ((directory.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return false;
    return directory.st_uid != link.st_uid;
}

bool on_proc(int directory) {
    struct statfs fs {};
    return ::fstatfs(directory, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// The text of the link `fd` holds (O_PATH | O_NOFOLLOW); nullopt with errno set.
std::optional<std::string> link_text(int fd) {
    std::string text(PATH_MAX, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(fd, "", text.data(), text.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < text.size()) {
            text.resize(static_cast<std::size_t>(n));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

// The walk's descriptors, and the directory a place holds, are moved above the numbers a
// program's open files take, so that a descriptor path (/proc/self/fd/4) names a file the
// program has open, never a directory of a walk. Where the limit on descriptors is lower, one
// stays where it is.
constexpr int kFirstHeld = 100;

Fd held(int fd) {
    if (fd < 0 || fd >= kFirstHeld) return Fd(fd);
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, kFirstHeld);
    if (high < 0) return Fd(fd);
    ::close(fd);
    return Fd(high);
}

Fd open_path(int at, const char* name, int flags) {
    return held(::openat(at, name, O_PATH | O_CLOEXEC | flags));
}

Fd open_directory(int at, const char* name) { return open_path(at, name, O_DIRECTORY); }

// A path being walked: the directory the next name is looked up in, as the path spells it.
class Walk {
  public:
    explicit Walk(const std::string& path)
        : path_(path), names_(names_of(path)), wants_directory_(path.ends_with('/')) {}

    Lookup run();

  private:
    // The path as far as it is spelled out, with the names still to look up.
    Lookup failure(int error, std::string why = {}) const {
        std::string spelled = at_;
        for (const std::string& name : names_) spelled = join(spelled, name);
        if (why.empty()) why = errno_text(error);
        return {std::nullopt, error, std::move(why), std::move(spelled)};
    }
    Lookup found(std::optional<struct stat> file);
    // The link first in the names, whose node is `link`: nullopt once its text is in their
    // place, else why it is not followed.
    std::optional<Lookup> follow(const Fd& link, const struct stat& st);
    std::optional<Lookup> follow_proc(const std::string& text);
    std::optional<Lookup> start_at_root();

    std::string path_;
    std::deque<std::string> names_;
    bool wants_directory_;
    Fd directory_;
    std::string at_;  // "" at the start of a relative path
    bool followed_ = false;
    int links_ = 0;
    std::optional<FileId> kernel_file_;  // what a link of /proc leads to
};

Lookup Walk::found(std::optional<struct stat> file) {
    if (kernel_file_ && (!file || FileId{file->st_dev, file->st_ino, {}} != *kernel_file_))
        return failure(ENOENT, kNoPath);
    if (wants_directory_ && (!file || !S_ISDIR(file->st_mode))) return failure(ENOTDIR);
    std::string name = std::move(names_.front());
    std::string path = followed_ ? join(at_, name) : path_;
    return {Place(std::move(directory_), std::move(name), file, std::move(path)), 0, {}, {}};
}

Lookup Walk::run() {
    if (path_.empty()) return failure(ENOENT);
    if (path_.front() == '/') {
        if (auto refused = start_at_root()) return std::move(*refused);
    } else {
        directory_ = open_directory(AT_FDCWD, ".");
        if (directory_.get() < 0) return failure(errno);
    }
    if (names_.empty()) names_.emplace_back(".");
    for (;;) {
        const bool last = names_.size() == 1;
        Fd node = open_path(directory_.get(), names_.front().c_str(), O_NOFOLLOW);
        struct stat st {};
        if (node.get() < 0) {
            if (errno == ENOENT && last && !wants_directory_) return found(std::nullopt);
            return failure(errno);
        }
        if (::fstat(node.get(), &st) != 0) return failure(errno);
        if (S_ISLNK(st.st_mode)) {
            if (auto refused = follow(node, st)) return std::move(*refused);
            continue;
        }
        if (last) return found(st);
        if (!S_ISDIR(st.st_mode)) return failure(ENOTDIR);
        directory_ = std::move(node);
        at_ = join(at_, names_.front());
        names_.pop_front();
    }
}

std::optional<Lookup> Walk::start_at_root() {
    directory_ = open_directory(AT_FDCWD, "/");
    at_ = "/";
    if (directory_.get() < 0) return failure(errno);
    return std::nullopt;
}

std::optional<Lookup> Walk::follow(const Fd& link, const struct stat& st) {
    struct stat directory {};
    if (++links_ > kMaxLinks) return failure(ELOOP);
    if (::fstat(directory_.get(), &directory) != 0) return failure(errno);
    if (protected_link(directory, st)) return failure(EACCES, kProtectedLink);
    const auto text = link_text(link.get());
    if (!text) return failure(errno);
    if (text->empty()) return failure(ENOENT);
    followed_ = true;
    if (on_proc(directory_.get())) return follow_proc(*text);
    const bool last = names_.size() == 1;
    names_.pop_front();
    if (text->front() == '/') {
        if (auto refused = start_at_root()) return refused;
    } else if (at_.empty()) {
        at_ = ".";
    }
    const auto names = names_of(*text);
    if (last && text->ends_with('/')) wants_directory_ = true;
    names_.insert(names_.begin(), names.begin(), names.end());
    if (names_.empty()) names_.emplace_back(".");
    return std::nullopt;
}

// A link of /proc (a descriptor's, /proc/self) leads where the kernel takes it, whatever its text
// says: a directory as the kernel opens it; a file only where the text's path reaches it; a pipe
// or a socket nowhere a file can be put.
std::optional<Lookup> Walk::follow_proc(const std::string& text) {
    Fd target = open_path(directory_.get(), names_.front().c_str(), 0);
    struct stat st {};
    if (target.get() < 0 || ::fstat(target.get(), &st) != 0) return failure(errno);
    if (S_ISFIFO(st.st_mode)) return failure(ESPIPE, kPipe);
    if (S_ISSOCK(st.st_mode)) return failure(ENXIO, kSocket);
    const bool last = names_.size() == 1;
    if (S_ISDIR(st.st_mode)) {
        directory_ = std::move(target);
        at_ = join(at_, names_.front());
        names_.pop_front();
        if (last) names_.emplace_back(".");
        return std::nullopt;
    }
    if (text.front() != '/') return failure(ENOENT, kNoPath);
    kernel_file_ = FileId{st.st_dev, st.st_ino, {}};
    names_.pop_front();
    if (auto refused = start_at_root()) return refused;
    const auto names = names_of(text);
    names_.insert(names_.begin(), names.begin(), names.end());
    return std::nullopt;
}

// The links at the end of a path followed in user space, for the spelling alone of a path whose
// directory is missing.
std::string spelled_out(std::string path) {
    for (int i = 0; i < kMaxLinks; ++i) {
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) break;
        const std::string text(target, static_cast<std::size_t>(n));
        path = text.front() == '/' ? text : directory_of(path) + "/" + text;
    }
    char* directory = ::realpath(directory_of(path).c_str(), nullptr);
    if (directory == nullptr) return path;
    std::string absolute = directory;
    std::free(directory);
    if (absolute != "/") absolute += '/';
    return absolute + base_of(path);
}

}  // namespace

Place::Place(Fd directory, std::string name, std::optional<struct stat> file, std::string path)
    : directory_(std::move(directory)),
      name_(std::move(name)),
      file_(file),
      path_(std::move(path)) {}

FileId Place::id() const {
    if (file_) return {file_->st_dev, file_->st_ino, {}};
    struct stat st {};
    ::fstat(directory_.get(), &st);  // an O_PATH descriptor of a directory: cannot fail
    return {st.st_dev, st.st_ino, name_};
}

Lookup find_place(const std::string& path) { return Walk(path).run(); }

std::optional<FileId> file_id(const std::string& path) {
    const Lookup found = find_place(path);
    if (!found.place) return std::nullopt;
    return found.place->id();
}

bool same_file(const std::string& a, const std::string& b) {
    const auto id_a = file_id(a);
    const auto id_b = file_id(b);
    if (id_a && id_b) return *id_a == *id_b;
    return spelled_out(a) == spelled_out(b);
}

}  // namespace kelpor::sys
