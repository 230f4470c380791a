#include "host/file_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/dos_path.h"
#include "sys/posix.h"
#include "sys/report.h"

namespace kelpor::host {

// An opened file has its descriptor and the path it was found at; a created one is written
// beside its target until closed.
struct FileService::OpenFile {
    sys::Fd opened;
    std::optional<sys::ReplacementFile> created;
    std::string path;
    int fd() const { return created ? created->fd() : opened.get(); }
    const std::string& name() const { return created ? created->target() : path; }
};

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

FileService::FileService() = default;
FileService::~FileService() = default;

std::optional<std::uint16_t> FileService::add(std::unique_ptr<OpenFile> file) {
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

void FileService::refuse(const std::string& path, std::string why) {
    refused_.emplace_back(path, std::move(why));
}

void FileService::name_typed(const std::string& looked_up, std::string typed) {
    if (typed != looked_up) typed_[looked_up] = std::move(typed);
}

std::string FileService::shown(const char* name) const {
    const auto it = typed_.find(name);
    if (it == typed_.end()) return name;
    return it->second + " (looked up as " + name + ")";
}

bool FileService::refused(const std::string& path) const {
    for (const auto& [own, why] : refused_) {
        if (!sys::same_file(path, own)) continue;
        sys::report(path + " " + why);
        return true;
    }
    return false;
}

std::optional<std::uint16_t> FileService::open(const char* name) {
    const auto path = resolve_dos_path(name, LastComponent::MustExist);
    if (!path) return failed(shown(name), errno);
    if (refused(*path)) return std::nullopt;
    // Non-blocking, so that a FIFO is refused instead of waiting for a writer.
    const int fd = ::open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return failed(*path, errno);
    auto file = std::make_unique<OpenFile>();
    file->opened = sys::Fd(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return failed(*path, errno);
    if (!S_ISREG(st.st_mode)) return refuse_file(*path, not_regular(st));
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return failed(*path, errno);
    file->path = *path;
    return add(std::move(file));
}

std::optional<std::uint16_t> FileService::create(const char* name) {
    const auto path = resolve_dos_path(name, LastComponent::MayBeNew);
    if (!path) return failed(shown(name), errno);
    if (refused(*path)) return std::nullopt;
    const auto target = sys::follow_links(*path);
    if (!target) return failed(*path, errno);
    struct stat st {};
    const bool exists = ::stat(target->c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return failed(*target, errno);
    // Only a regular file with a write permission bit is replaced: never a directory, a device
    // node or a read-only file.
    if (exists && !S_ISREG(st.st_mode)) return refuse_file(*target, not_regular(st));
    if (exists && (st.st_mode & 0222) == 0) return refuse_file(*target, "the file is read-only");
    auto file = std::make_unique<OpenFile>();
    file->created = sys::ReplacementFile::create(*target, 0666);
    if (!file->created) return failed(*target, errno);
    return add(std::move(file));
}

std::optional<std::uint16_t> FileService::read(std::uint16_t handle, std::uint8_t* buffer,
                                               std::uint16_t count) {
    const auto it = files_.find(handle);
    if (it == files_.end()) return std::nullopt;
    const auto done = sys::read_fully(it->second->fd(), buffer, count);
    if (!done) return failed(it->second->name(), errno);
    return static_cast<std::uint16_t>(*done);
}

// A failure after some bytes went out is a short count, as a full disk is on MS-DOS.
std::optional<std::uint16_t> FileService::write(std::uint16_t handle, const std::uint8_t* buffer,
                                                std::uint16_t count) {
    const auto it = files_.find(handle);
    if (it == files_.end()) return std::nullopt;
    const OpenFile& file = *it->second;
    const std::size_t done = sys::write_fully(file.fd(), buffer, count);
    if (done < count) {
        sys::report(file.name() + ": " + sys::errno_text(errno));
        if (done == 0) return std::nullopt;
    }
    return static_cast<std::uint16_t>(done);
}

bool FileService::close(std::uint16_t handle) {
    const auto it = files_.find(handle);
    if (it == files_.end()) return false;
    OpenFile& file = *it->second;
    const bool ok = !file.created || file.created->commit();
    if (!ok) sys::report(file.name() + ": " + sys::errno_text(errno));
    files_.erase(it);
    return ok;
}

void FileService::discard(std::uint16_t handle) { files_.erase(handle); }

bool FileService::created(std::uint16_t handle) const {
    return files_.at(handle)->created.has_value();
}
int FileService::fd(std::uint16_t handle) const { return files_.at(handle)->fd(); }
const std::string& FileService::name(std::uint16_t handle) const {
    return files_.at(handle)->name();
}

}  // namespace kelpor::host
