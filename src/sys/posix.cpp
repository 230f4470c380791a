#include "sys/posix.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

namespace kelpor::sys {
namespace {

constexpr int kMaxLinks = 40;      // as the kernel's own limit on links followed
constexpr int kMaxAttempts = 100;  // names tried for a new file
constexpr std::size_t kNameMax = NAME_MAX;

std::string base_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A directory to take names in (openat, renameat, unlinkat), whatever its permissions to read.
Fd open_directory(const std::string& path) {
    return Fd(::open(directory_of(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

void sync_directory(const Fd& directory) {
    Fd fd(::openat(directory.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace

std::string errno_text(int error) { return std::strerror(error); }

std::optional<std::size_t> read_fully(int fd, void* buffer, std::size_t count) {
    auto* p = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::size_t write_fully(int fd, const void* data, std::size_t count, bool (*give_up)()) {
    const auto* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < count) {
        std::size_t chunk = count - done;
        if (give_up && give_up()) {
            // Only what goes out without waiting: a pipe that polls writable takes PIPE_BUF
            // bytes at once.
            pollfd ready{fd, POLLOUT, 0};
            if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) {
                errno = EINTR;
                break;
            }
            chunk = std::min<std::size_t>(chunk, PIPE_BUF);
        }
        const ssize_t n = ::write(fd, p + done, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::optional<std::string> follow_links(std::string path) {
    for (int i = 0; i < kMaxLinks; ++i) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
        for (;;) {
            const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
            if (n < 0) return std::nullopt;
            if (static_cast<std::size_t>(n) < target.size()) {
                target.resize(static_cast<std::size_t>(n));
                break;
            }
            target.resize(target.size() * 2);  // the link grew since lstat
        }
        if (target.empty()) {
            errno = ENOENT;
            return std::nullopt;
        }
        path = target.front() == '/' ? target : directory_of(path) + "/" + target;
    }
    errno = ELOOP;
    return std::nullopt;
}

std::string canonical_path(const std::string& path) {
    const std::string target = follow_links(path).value_or(path);
    char* dir = ::realpath(directory_of(target).c_str(), nullptr);
    if (dir == nullptr) return path;
    std::string absolute = dir;
    std::free(dir);
    if (absolute != "/") absolute += '/';
    return absolute + base_of(target);
}

std::optional<FileId> file_id(const std::string& path) {
    const auto target = follow_links(path);
    if (!target) return std::nullopt;
    struct stat st {};
    if (::stat(target->c_str(), &st) == 0) return FileId{st.st_dev, st.st_ino, {}};
    if (errno != ENOENT || ::stat(directory_of(*target).c_str(), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino, base_of(*target)};
}

bool same_file(const std::string& a, const std::string& b) {
    const auto id_a = file_id(a);
    const auto id_b = file_id(b);
    if (id_a && id_b) return *id_a == *id_b;
    return canonical_path(a) == canonical_path(b);
}

int open_in_directory(const std::string& path, int flags, mode_t mode) {
    if (path.size() < PATH_MAX) return ::open(path.c_str(), flags | O_CLOEXEC, mode);
    const Fd directory = open_directory(path);
    if (directory.get() < 0) return -1;
    return ::openat(directory.get(), base_of(path).c_str(), flags | O_CLOEXEC, mode);
}

void Fd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::optional<ReplacementFile> ReplacementFile::create(const std::string& target, mode_t new_mode) {
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    const mode_t mode = exists ? st.st_mode & 07777 : new_mode;
    static std::mt19937 random{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    static constexpr std::string_view kSuffix = ".kelpor-XXXXXX";
    // "." + NAME + suffix must fit in one directory entry, however long NAME is.
    const std::string prefix =
        "." + base_of(target).substr(0, kNameMax - 1 - kSuffix.size()) + ".kelpor-";
    Fd directory = open_directory(target);
    if (directory.get() < 0) return std::nullopt;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        std::string temporary = prefix;
        for (int i = 0; i < 6; ++i) temporary += kDigits[random() % (sizeof kDigits - 1)];
        Fd fd(::openat(directory.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                       mode));
        if (fd.get() < 0) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        ReplacementFile file(target, std::move(directory), std::move(temporary), std::move(fd));
        // The umask applies to a new file only; a replacement keeps the target's mode and, where
        // allowed, its owner.
        if (exists) {
            if (::fchown(file.fd(), st.st_uid, st.st_gid) != 0 && errno != EPERM)
                return std::nullopt;
            if (::fchmod(file.fd(), mode) != 0) return std::nullopt;
        }
        return file;
    }
    return std::nullopt;
}

ReplacementFile::ReplacementFile(std::string target, Fd directory, std::string temporary, Fd fd)
    : target_(std::move(target)),
      directory_(std::move(directory)),
      temporary_(std::move(temporary)),
      fd_(std::move(fd)) {}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : target_(std::move(other.target_)),
      directory_(std::move(other.directory_)),
      temporary_(std::exchange(other.temporary_, {})),
      fd_(std::move(other.fd_)) {}

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
    if (this != &other) {
        discard();
        target_ = std::move(other.target_);
        directory_ = std::move(other.directory_);
        temporary_ = std::exchange(other.temporary_, {});
        fd_ = std::move(other.fd_);
    }
    return *this;
}

ReplacementFile::~ReplacementFile() { discard(); }

void ReplacementFile::discard() {
    fd_.reset();
    if (!temporary_.empty()) ::unlinkat(directory_.get(), temporary_.c_str(), 0);
    temporary_.clear();
}

bool ReplacementFile::commit() {
    if (temporary_.empty()) return fd_.get() < 0;
    if (::fsync(fd_.get()) != 0) return false;
    if (::close(fd_.release()) != 0) return false;
    if (::renameat(directory_.get(), temporary_.c_str(), directory_.get(),
                   base_of(target_).c_str()) != 0)
        return false;
    temporary_.clear();
    sync_directory(directory_);
    return true;
}

}  // namespace kelpor::sys
