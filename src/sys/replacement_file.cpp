#include "sys/replacement_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string_view>
#include <utility>

namespace kelpor::sys {
namespace {

constexpr int kMaxAttempts = 100;  // names tried for a new file
constexpr std::size_t kNameMax = NAME_MAX;

constexpr const char* kTaken = "another file took its name while the run ran";
constexpr const char* kMade = "a file of that name was made while the run ran";

void sync_directory(const Fd& directory) {
    Fd fd(::openat(directory.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

// A file system, or a kernel, that does not take renameat2's flags.
bool flags_refused(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EXDEV;
}

bool is(const struct stat& st, const FileId& id) {
    return id.name.empty() && st.st_dev == id.device && st.st_ino == id.inode;
}

}  // namespace

std::optional<ReplacementFile> ReplacementFile::create(const Place& target, mode_t new_mode) {
    const auto& existing = target.file();
    const mode_t mode = existing ? existing->st_mode & 07777 : new_mode;
    static std::mt19937 random{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    static constexpr std::string_view kSuffix = ".kelpor-XXXXXX";
    // "." + NAME + suffix must fit in one directory entry, however long NAME is.
    const std::string prefix =
        "." + target.name().substr(0, kNameMax - 1 - kSuffix.size()) + ".kelpor-";
    Fd directory(::fcntl(target.directory(), F_DUPFD_CLOEXEC, target.directory()));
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
        if (existing) {
            if (::fchown(file.fd(), existing->st_uid, existing->st_gid) != 0 && errno != EPERM)
                return std::nullopt;
            if (::fchmod(file.fd(), mode) != 0) return std::nullopt;
        }
        return file;
    }
    return std::nullopt;
}

ReplacementFile::ReplacementFile(const Place& target, Fd directory, std::string temporary, Fd fd)
    : directory_(std::move(directory)),
      name_(target.name()),
      path_(target.path()),
      target_id_(target.id()),
      replaces_(target.file().has_value()),
      temporary_(std::move(temporary)),
      fd_(std::move(fd)) {}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : directory_(std::move(other.directory_)),
      name_(std::move(other.name_)),
      path_(std::move(other.path_)),
      target_id_(std::move(other.target_id_)),
      replaces_(other.replaces_),
      temporary_(std::exchange(other.temporary_, {})),
      fd_(std::move(other.fd_)),
      failure_(std::move(other.failure_)) {}

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
    if (this != &other) {
        discard();
        directory_ = std::move(other.directory_);
        name_ = std::move(other.name_);
        path_ = std::move(other.path_);
        target_id_ = std::move(other.target_id_);
        replaces_ = other.replaces_;
        temporary_ = std::exchange(other.temporary_, {});
        fd_ = std::move(other.fd_);
        failure_ = std::move(other.failure_);
    }
    return *this;
}

ReplacementFile::~ReplacementFile() { discard(); }

void ReplacementFile::discard() {
    fd_.reset();
    if (!temporary_.empty()) ::unlinkat(directory_.get(), temporary_.c_str(), 0);
    temporary_.clear();
}

bool ReplacementFile::failed(int error) {
    failure_ = errno_text(error);
    errno = error;
    return false;
}

bool ReplacementFile::lost_name(const char* why) {
    failure_ = why;
    errno = EEXIST;
    return false;
}

bool ReplacementFile::commit() {
    if (temporary_.empty()) return fd_.get() < 0;
    if (::fsync(fd_.get()) != 0) return failed(errno);
    if (::close(fd_.release()) != 0) return failed(errno);
    if (!put_in_place()) return false;
    temporary_.clear();
    sync_directory(directory_);
    return true;
}

// The target's file and the new one change names at once; the file that comes out under the
// temporary name must be the one the place found, or the two change back.
bool ReplacementFile::put_in_place() {
    const int at = directory_.get();
    if (!replaces_) return take_free_name();
    struct stat st {};
    if (::renameat2(at, temporary_.c_str(), at, name_.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno == ENOENT) return take_free_name();  // the old file is gone: its name is free
        if (!flags_refused(errno)) return failed(errno);
        // A file system that cannot exchange two names: the name is checked, then taken.
        if (::fstatat(at, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !is(st, target_id_))
            return lost_name(kTaken);
        return ::renameat(at, temporary_.c_str(), at, name_.c_str()) == 0 || failed(errno);
    }
    if (::fstatat(at, temporary_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && is(st, target_id_)) {
        ::unlinkat(at, temporary_.c_str(), 0);
        return true;
    }
    // Back where each was; where that fails, neither name is removed.
    if (::renameat2(at, temporary_.c_str(), at, name_.c_str(), RENAME_EXCHANGE) != 0)
        temporary_.clear();
    return lost_name(kTaken);
}

// Only where no file has the name: one made meanwhile is left as it is.
bool ReplacementFile::take_free_name() {
    const int at = directory_.get();
    if (::renameat2(at, temporary_.c_str(), at, name_.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (flags_refused(errno)) {
        struct stat st {};
        if (::fstatat(at, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
            return ::renameat(at, temporary_.c_str(), at, name_.c_str()) == 0 || failed(errno);
        errno = EEXIST;
    }
    if (errno != EEXIST) return failed(errno);
    return lost_name(kMade);
}

}  // namespace kelpor::sys
