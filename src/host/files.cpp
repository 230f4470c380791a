#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "host/dos_path.h"

namespace kelpor::host {
namespace {

constexpr int kMaxLinks = 40;      // as the kernel's own limit on links followed
constexpr int kMaxAttempts = 100;  // names tried for the new file

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path a symbolic link chain ends at (which need not exist); path itself when it is no
// link; nullopt for a loop or an unreadable link.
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
        if (target.empty()) return std::nullopt;
        path = target.front() == '/' ? target : directory_of(path) + "/" + target;
    }
    return std::nullopt;
}

// A new file beside target, opened for writing, with a name no other file has.
int create_beside(const std::string& target, mode_t mode, std::string& name) {
    static std::mt19937 random{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    const std::string prefix = directory_of(target) + "/." + base_of(target) + ".kelpor-";
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        name = prefix;
        for (int i = 0; i < 6; ++i) name += kDigits[random() % (sizeof kDigits - 1)];
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

void sync_directory(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // the rename is durable too; a file system that cannot does not fail the save
    ::close(fd);
}

}  // namespace

struct DosFiles::OpenFile {
    int fd = -1;
    std::string target;     // for a created file: the name it replaces when closed
    std::string temporary;  // for a created file: where it is written until then
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
        if (!temporary.empty()) ::unlink(temporary.c_str());
    }
};

DosFiles::DosFiles() = default;
DosFiles::~DosFiles() = default;

std::optional<std::uint16_t> DosFiles::add(std::unique_ptr<OpenFile> file) {
    for (std::uint32_t tried = 0; tried <= 0xFFFF; ++tried) {
        const std::uint16_t handle = next_handle_;
        next_handle_ =
            next_handle_ == 0xFFFF ? kFirstHandle : static_cast<std::uint16_t>(next_handle_ + 1);
        if (handle >= kFirstHandle && !files_.contains(handle)) {
            files_[handle] = std::move(file);
            return handle;
        }
    }
    return std::nullopt;
}

std::optional<std::uint16_t> DosFiles::open(const char* name) {
    const auto path = resolve_dos_path(name, LastComponent::MustExist);
    if (!path) return std::nullopt;
    // Non-blocking, so that a FIFO is refused instead of waiting for a writer.
    const int fd = ::open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    auto file = std::make_unique<OpenFile>();
    file->fd = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return std::nullopt;
    return add(std::move(file));
}

std::optional<std::uint16_t> DosFiles::create(const char* name) {
    const auto path = resolve_dos_path(name, LastComponent::MayBeNew);
    if (!path) return std::nullopt;
    const auto target = follow_links(*path);
    if (!target) return std::nullopt;
    struct stat st {};
    mode_t mode = 0666;  // less the umask, for a new file
    const bool exists = ::stat(target->c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return std::nullopt;
    if (exists) {
        // Only a regular file is replaced: never a directory or a device node.
        if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) return std::nullopt;
        mode = st.st_mode & 07777;
    }
    auto file = std::make_unique<OpenFile>();
    file->target = *target;
    file->fd = create_beside(file->target, mode, file->temporary);
    if (file->fd < 0) {
        file->temporary.clear();
        return std::nullopt;
    }
    if (exists) {
        // The umask applies to a new file only; the replacement keeps the target's mode and,
        // where allowed, its owner.
        if (::fchown(file->fd, st.st_uid, st.st_gid) != 0 && errno != EPERM) return std::nullopt;
        if (::fchmod(file->fd, mode) != 0) return std::nullopt;
    }
    return add(std::move(file));
}

std::optional<std::uint16_t> DosFiles::read(std::uint16_t handle, std::uint8_t* buffer,
                                            std::uint16_t count) {
    auto it = files_.find(handle);
    if (it == files_.end()) return std::nullopt;
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(it->second->fd, buffer + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::uint16_t>(done);
}

// A failure after some bytes went out is a short count, as a full disk is on MS-DOS.
std::optional<std::uint16_t> DosFiles::write(std::uint16_t handle, const std::uint8_t* buffer,
                                             std::uint16_t count) {
    auto it = files_.find(handle);
    if (it == files_.end()) return std::nullopt;
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(it->second->fd, buffer + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && done == 0) return std::nullopt;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::uint16_t>(done);
}

bool DosFiles::close(std::uint16_t handle) {
    auto it = files_.find(handle);
    if (it == files_.end()) return false;
    OpenFile& file = *it->second;
    bool ok = true;
    if (!file.temporary.empty()) {
        ok = ::fsync(file.fd) == 0;
        ok = ::close(file.fd) == 0 && ok;
        file.fd = -1;
        if (ok && ::rename(file.temporary.c_str(), file.target.c_str()) == 0) {
            file.temporary.clear();
            sync_directory(directory_of(file.target));
        } else {
            ok = false;
        }
    }
    files_.erase(it);
    return ok;
}

}  // namespace kelpor::host
