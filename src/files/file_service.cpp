#include "files/file_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "files/dos_path.h"
#include "sys/posix.h"
#include "sys/report.h"

namespace kelpor::files {

namespace {

// A file the program cannot have, and why: "NAME: why" on stderr.
std::nullopt_t refuse_file(const std::string& name, const std::string& why) {
    sys::report(name + ": " + why);
    return std::nullopt;
}
std::nullopt_t failed(const std::string& name, int error) {
    return refuse_file(name, sys::errno_text(error));
}
std::string not_regular(const struct stat& st) {
    return S_ISDIR(st.st_mode) ? sys::errno_text(EISDIR) : "not a regular file";
}

}  // namespace

void FileService::refuse(const device::DeviceFile& file, std::string why) {
    refused_.push_back({file.id, file.path, std::move(why)});
}

void FileService::refuse(const std::string& path, std::string why) {
    refused_.push_back({sys::file_id(path), path, std::move(why)});
}

void FileService::name_typed(const std::string& looked_up, std::string typed) {
    if (typed != looked_up) typed_[looked_up] = std::move(typed);
}

std::string FileService::shown(const char* name) const {
    const auto it = typed_.find(name);
    if (it == typed_.end()) return name;
    return it->second + " (looked up as " + name + ")";
}

// The path of the program's name, looked up as typed where that is known; nullopt, said on
// stderr, where there is none.
std::optional<std::string> FileService::look_up(const char* name, LastComponent last) const {
    const auto typed = typed_.find(name);
    const std::string given = typed == typed_.end() ? name : typed->second;
    const DosPath path = resolve_dos_path(given, last);
    if (!path.matches.empty()) {
        sys::report(several_matches_text(given, path));
        return std::nullopt;
    }
    if (!path.path) return failed(shown(name), path.error);
    return path.path;
}

bool FileService::refused(const sys::FileId& id, const std::string& path) const {
    for (const Refused& own : refused_) {
        if (own.id ? *own.id != id : !sys::same_file(path, own.path)) continue;
        sys::report(path + " " + own.why);
        return true;
    }
    return false;
}

std::optional<DosFile> FileService::open(const char* name) {
    const auto path = look_up(name, LastComponent::MustExist);
    if (!path) return std::nullopt;
    // Non-blocking, so that a FIFO is refused instead of waiting for a writer.
    const int fd = ::open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return failed(*path, errno);
    DosFile file;
    file.opened_ = sys::Fd(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return failed(*path, errno);
    if (refused({st.st_dev, st.st_ino, {}}, *path)) return std::nullopt;
    if (!S_ISREG(st.st_mode)) return refuse_file(*path, not_regular(st));
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return failed(*path, errno);
    file.path_ = *path;
    return file;
}

std::optional<DosFile> FileService::create(const char* name) {
    const auto path = look_up(name, LastComponent::MayBeNew);
    if (!path) return std::nullopt;
    const sys::Lookup found = sys::find_place(*path);
    if (!found.place) return refuse_file(*path, found.why);
    const sys::Place& place = *found.place;
    if (refused(place.id(), *path)) return std::nullopt;
    // Only a regular file with a write permission bit is replaced: never a directory, a device
    // node or a read-only file.
    if (const auto& st = place.file()) {
        if (!S_ISREG(st->st_mode)) return refuse_file(place.path(), not_regular(*st));
        if ((st->st_mode & 0222) == 0) return refuse_file(place.path(), "the file is read-only");
    }
    DosFile file;
    file.created_ = sys::ReplacementFile::create(place, 0666);
    if (!file.created_) return failed(place.path(), errno);
    return file;
}

std::optional<std::uint16_t> DosFile::read(std::uint8_t* buffer, std::uint16_t count) {
    const auto done = sys::read_fully(fd(), buffer, count);
    if (!done) return failed(name(), errno);
    return static_cast<std::uint16_t>(*done);
}

// A failure after some bytes went out is a short count, as a full disk is on MS-DOS.
std::optional<std::uint16_t> DosFile::write(const std::uint8_t* buffer, std::uint16_t count) {
    const std::size_t done = sys::write_fully(fd(), buffer, count);
    if (done < count) {
        sys::report(name() + ": " + sys::errno_text(errno));
        if (done == 0) return std::nullopt;
    }
    return static_cast<std::uint16_t>(done);
}

bool DosFile::put_in_place() {
    if (!created_ || created_->commit()) return true;
    sys::report(name() + ": " + created_->failure());
    return false;
}

}  // namespace kelpor::files
