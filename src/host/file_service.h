// The file service: files with the semantics the program was written for (MS-DOS), by 16-bit
// handle, as bytes. It finds a file by its DOS name and saves beside the target; what an image
// file holds (raw bytes, Intel HEX) is the image formats' over it (host/image_files.h).
// Names resolve case-insensitively component by component (see dos_path.h: an exact match wins,
// else the first in byte order of the names equal ignoring case).
// - open is for reading only; it fails for anything but a readable regular file.
// - create replaces an existing file of that name (keeping its name as it is on disk, and its
//   mode), or makes a new one under the name as given. A symbolic link is followed: the file it
//   finally points to is the one replaced, and the link stays. The target must be a regular
//   file with at least one write permission bit (none means read-only, for root too) or must
//   not exist yet; its directory must exist and be writable.
// - Until close, a created file is a new file beside its target (".NAME.kelpor-XXXXXX"); close
//   flushes it and renames it over the target. A file that was never closed, whose close
//   failed, or that was discarded is removed when it is dropped, so the target is never
//   half-written.
// - read and write return the count done; a write short of count means the disk is full.
// Every failure is said on stderr, "NAME: why", once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelpor::host {

class FileService {
  public:
    FileService();
    ~FileService();  // removes created files that were never closed
    FileService(const FileService&) = delete;
    FileService& operator=(const FileService&) = delete;

    // Neither open nor create will take `path`, through any name (sys::same_file): it
    // belongs to someone else (a device's own file). The refusal is reported on stderr: "NAME "
    // and `why`.
    void refuse(const std::string& path, std::string why);
    // The name the program looks up as `looked_up` was typed as `typed`: a name that cannot be
    // found is said as "typed (looked up as LOOKED_UP)".
    void name_typed(const std::string& looked_up, std::string typed);

    std::optional<std::uint16_t> open(const char* name);
    std::optional<std::uint16_t> create(const char* name);
    std::optional<std::uint16_t> read(std::uint16_t handle, std::uint8_t* buffer,
                                      std::uint16_t count);
    std::optional<std::uint16_t> write(std::uint16_t handle, const std::uint8_t* buffer,
                                       std::uint16_t count);
    bool close(std::uint16_t handle);
    // Lets a created file go without putting it in place: its target stays as it was.
    void discard(std::uint16_t handle);

    // Of a handle that is open: whether create made it, its descriptor (for a format that
    // reads on its own) and the name said on stderr (the path found, or the target replaced).
    bool created(std::uint16_t handle) const;
    int fd(std::uint16_t handle) const;
    const std::string& name(std::uint16_t handle) const;

  private:
    struct OpenFile;
    std::optional<std::uint16_t> add(std::unique_ptr<OpenFile> file);
    bool refused(const std::string& path) const;
    std::string shown(const char* name) const;
    std::vector<std::pair<std::string, std::string>> refused_;  // path, why
    std::map<std::string, std::string> typed_;                  // looked-up name -> as typed
    std::map<std::uint16_t, std::unique_ptr<OpenFile>> files_;
    std::uint16_t next_handle_ = kFirstHandle;
    static constexpr std::uint16_t kFirstHandle = 5;  // 0-4 are the standard devices
};

}  // namespace kelpor::host
