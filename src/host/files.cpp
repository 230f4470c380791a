#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <string>
#include <vector>

#include "device/posix.h"
#include "device/report.h"
#include "host/dos_path.h"
#include "host/intel_hex_file.h"
#include "host/interrupt.h"
#include "ihex/ihex.h"

namespace kelpor::host {
// An opened file has its descriptor; a created one is written beside its target until closed.
// An Intel HEX file keeps its path for messages; a created one keeps the bytes until closed.
struct DosFiles::OpenFile {
    device::Fd opened;
    std::optional<device::ReplacementFile> created;
    bool intel_hex = false;
    bool served = false;  // an opened Intel HEX file has been read
    std::string path;
    std::vector<std::uint8_t> written;
    int fd() const { return created ? created->fd() : opened.get(); }
    const std::string& name() const { return created ? created->target() : path; }
};

namespace {

// A file that begins with ':' and a hex digit starts like a record. One that cannot be read
// here is left to the read, which fails the same way for any file.
bool begins_like_record(int fd) {
    char start[2];
    if (::pread(fd, start, sizeof start, 0) != static_cast<ssize_t>(sizeof start)) return false;
    const char c = start[1];
    return start[0] == ':' &&
           ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'));
}

bool signal_pending() { return pending_interrupt() != 0; }

// A file the program cannot have, and why: "NAME: why" on stderr.
std::nullopt_t refuse_file(const std::string& name, const std::string& why) {
    device::report(name + ": " + why);
    return std::nullopt;
}
std::nullopt_t failed(const std::string& name, int error) {
    return refuse_file(name, device::errno_text(error));
}
std::string not_regular(const struct stat& st) {
    return S_ISDIR(st.st_mode) ? device::errno_text(EISDIR) : "not a regular file";
}

std::string hex_address(std::uint64_t address) {
    char text[24];
    std::snprintf(text, sizeof text, "%04llXh", static_cast<unsigned long long>(address));
    return text;
}

// A raw image that goes on past the memory (`memory` bytes, all read) is cut there, and the
// user is told, as for an Intel HEX image.
void note_raw_left_out(int fd, const std::string& name, std::uint16_t memory) {
    struct stat st {};
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0 || ::fstat(fd, &st) != 0 || st.st_size <= at) return;
    const auto left_out = static_cast<std::uint64_t>(st.st_size - at);
    const std::string from = hex_address(static_cast<std::uint64_t>(at));
    device::report(name + ": " +
                   (left_out == 1
                        ? "1 byte, at " + from + ", is"
                        : std::to_string(left_out) + " bytes, from " + from + " on, are") +
                   " past the end of the " + std::to_string(memory) + "-byte memory and left out");
}

}  // namespace

DosFiles::DosFiles(ImageFormat format, bool (*interrupted)())
    : format_(format), interrupted_(interrupted ? interrupted : signal_pending) {}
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
    return failed(file->name(), EMFILE);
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
    if (!path) return failed(name, errno);
    if (refused(*path)) return std::nullopt;
    // Non-blocking, so that a FIFO is refused instead of waiting for a writer.
    const int fd = ::open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return failed(*path, errno);
    auto file = std::make_unique<OpenFile>();
    file->opened = device::Fd(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return failed(*path, errno);
    if (!S_ISREG(st.st_mode)) return refuse_file(*path, not_regular(st));
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return failed(*path, errno);
    file->intel_hex = format_ == ImageFormat::IntelHex ||
                      (format_ == ImageFormat::Detect && begins_like_record(fd));
    file->path = *path;
    return add(std::move(file));
}

std::optional<std::uint16_t> DosFiles::create(const char* name) {
    const auto path = resolve_dos_path(name, LastComponent::MayBeNew);
    if (!path) return failed(name, errno);
    if (refused(*path)) return std::nullopt;
    const auto target = device::follow_links(*path);
    if (!target) return failed(*path, errno);
    struct stat st {};
    const bool exists = ::stat(target->c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return failed(*target, errno);
    // Only a regular file with a write permission bit is replaced: never a directory, a device
    // node or a read-only file.
    if (exists && !S_ISREG(st.st_mode)) return refuse_file(*target, not_regular(st));
    if (exists && (st.st_mode & 0222) == 0) return refuse_file(*target, "the file is read-only");
    auto file = std::make_unique<OpenFile>();
    file->created = device::ReplacementFile::create(*target, 0666);
    if (!file->created) return failed(*target, errno);
    file->intel_hex = format_ == ImageFormat::IntelHex;
    return add(std::move(file));
}

std::optional<std::uint16_t> DosFiles::read(std::uint16_t handle, std::uint8_t* buffer,
                                            std::uint16_t count) {
    auto it = files_.find(handle);
    if (it == files_.end()) return std::nullopt;
    if (it->second->intel_hex && !it->second->created)
        return read_intel_hex(*it->second, buffer, count);
    const auto done = device::read_fully(it->second->fd(), buffer, count);
    if (!done) return failed(it->second->name(), errno);
    if (*done == count && !it->second->created)
        note_raw_left_out(it->second->fd(), it->second->path, count);
    return static_cast<std::uint16_t>(*done);
}

// A failure after some bytes went out is a short count, as a full disk is on MS-DOS.
std::optional<std::uint16_t> DosFiles::write(std::uint16_t handle, const std::uint8_t* buffer,
                                             std::uint16_t count) {
    auto it = files_.find(handle);
    if (it == files_.end()) return std::nullopt;
    OpenFile& file = *it->second;
    if (file.intel_hex && file.created) {
        file.written.insert(file.written.end(), buffer, buffer + count);
        return count;
    }
    const std::size_t done = device::write_fully(file.fd(), buffer, count);
    if (done < count) {
        device::report(file.name() + ": " + device::errno_text(errno));
        if (done == 0) return std::nullopt;
    }
    return static_cast<std::uint16_t>(done);
}

bool DosFiles::close(std::uint16_t handle) {
    auto it = files_.find(handle);
    if (it == files_.end()) return false;
    OpenFile& file = *it->second;
    bool ok = true;
    if (file.created && file.intel_hex) {
        const std::string text = ihex::encode(file.written);
        ok = device::write_fully(file.fd(), text.data(), text.size()) == text.size();
    }
    ok = ok && (!file.created || file.created->commit());
    if (!ok) device::report(file.name() + ": " + device::errno_text(errno));
    files_.erase(it);
    return ok;
}

std::optional<std::uint16_t> DosFiles::read_intel_hex(OpenFile& file, std::uint8_t* buffer,
                                                      std::uint16_t count) {
    if (file.served) return 0;
    file.served = true;
    const auto size =
        host::read_intel_hex(file.fd(), file.path, std::span(buffer, count), interrupted_);
    if (!size) return std::nullopt;
    return static_cast<std::uint16_t>(*size);
}

}  // namespace kelpor::host
