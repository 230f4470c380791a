#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kelpor::host {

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

std::uint16_t DosFiles::add(std::unique_ptr<OpenFile> file) {
    const std::uint16_t handle = next_handle_++;
    files_[handle] = std::move(file);
    return handle;
}

std::optional<std::uint16_t> DosFiles::open(const char* name) {
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    auto file = std::make_unique<OpenFile>();
    file->fd = fd;
    return add(std::move(file));
}

std::optional<std::uint16_t> DosFiles::create(const char* name) {
    auto file = std::make_unique<OpenFile>();
    file->target = name;
    file->temporary = file->target + ".kelpor-new";
    file->fd = ::open(file->temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file->fd < 0) {
        file->temporary.clear();
        return std::nullopt;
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

std::optional<std::uint16_t> DosFiles::write(std::uint16_t handle, const std::uint8_t* buffer,
                                             std::uint16_t count) {
    auto it = files_.find(handle);
    if (it == files_.end()) return std::nullopt;
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(it->second->fd, buffer + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) if (done == 0) return std::nullopt;
            break;
        if (n == 0) break;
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
        if (ok && ::rename(file.temporary.c_str(), file.target.c_str()) == 0) file.temporary.clear();
        else ok = false;
    }
    files_.erase(it);
    return ok;
}

}  // namespace kelpor::host
