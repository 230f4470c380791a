#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "device/posix.h"
#include "device/report.h"
#include "host/dos_path.h"

namespace kelpor::host {
// An opened file has its descriptor; a created one is written beside its target until closed.
struct DosFiles::OpenFile {
    device::Fd opened;
    std::optional<device::ReplacementFile> created;
    bool all_ff = true;  // a created file holds nothing but FFh so far
    int fd() const { return created ? created->fd() : opened.get(); }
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

void DosFiles::refuse(const std::string& path, std::string why) {
    refused_[device::canonical_path(path)] = std::move(why);
}

bool DosFiles::refused(const std::string& path) const {
    const auto it = refused_.find(device::canonical_path(path));
    if (it == refused_.end()) return false;
    device::report(path + " " + it->second);
    return true;
}

std::optional<std::uint16_t> DosFiles::open(const char* name) {
    const auto path = resolve_dos_path(name, LastComponent::MustExist);
    if (!path || refused(*path)) return std::nullopt;
    // Non-blocking, so that a FIFO is refused instead of waiting for a writer.
    const int fd = ::open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    auto file = std::make_unique<OpenFile>();
    file->opened = device::Fd(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return std::nullopt;
    return add(std::move(file));
}

std::optional<std::uint16_t> DosFiles::create(const char* name) {
    const auto path = resolve_dos_path(name, LastComponent::MayBeNew);
    if (!path || refused(*path)) return std::nullopt;
    const auto target = device::follow_links(*path);
    if (!target) return std::nullopt;
    struct stat st {};
    const bool exists = ::stat(target->c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return std::nullopt;
    // Only a regular file with a write permission bit is replaced: never a directory, a device
    // node or a read-only file.
    if (exists && (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0)) return std::nullopt;
    auto file = std::make_unique<OpenFile>();
    file->created = device::ReplacementFile::create(*target, 0666);
    if (!file->created) return std::nullopt;
    return add(std::move(file));
}

std::optional<std::uint16_t> DosFiles::read(std::uint16_t handle, std::uint8_t* buffer,
                                            std::uint16_t count) {
    auto it = files_.find(handle);
    if (it == files_.end()) return std::nullopt;
    const auto done = device::read_fully(it->second->fd(), buffer, count);
    if (!done) return std::nullopt;
    return static_cast<std::uint16_t>(*done);
}

// A failure after some bytes went out is a short count, as a full disk is on MS-DOS.
std::optional<std::uint16_t> DosFiles::write(std::uint16_t handle, const std::uint8_t* buffer,
                                             std::uint16_t count) {
    auto it = files_.find(handle);
    if (it == files_.end()) return std::nullopt;
    OpenFile& file = *it->second;
    file.all_ff = file.all_ff &&
                  std::all_of(buffer, buffer + count, [](std::uint8_t b) { return b == 0xFF; });
    const std::size_t done = device::write_fully(file.fd(), buffer, count);
    if (done == 0 && count > 0) return std::nullopt;
    return static_cast<std::uint16_t>(done);
}

bool DosFiles::close(std::uint16_t handle) {
    auto it = files_.find(handle);
    if (it == files_.end()) return false;
    OpenFile& file = *it->second;
    const bool ok = !file.created || file.created->commit();
    if (ok && file.created && file.all_ff)
        device::report(file.created->target() +
                       ": every byte read is FFh; a blank chip reads so, and so do a missing "
                       "chip and one locked with LB2");
    files_.erase(it);
    return ok;
}

}  // namespace kelpor::host
