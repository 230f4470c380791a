// The file service: files with the semantics the program was written for (MS-DOS), as bytes. It
// finds a file by its DOS name and saves beside the target; the program's handles, and what an
// image file holds (raw bytes, Intel HEX), are the image files' over it (files/image_files.h).
// A name is looked up as the user typed it, component by component (see dos_path.h: an exact
// match wins, else the one name equal ignoring case; several such are a failure that names them).
// - open is for reading only; it fails for anything but a readable regular file.
// - create replaces an existing file of that name (keeping its name as it is on disk, and its
//   mode), or makes a new one under the name as typed. A symbolic link is followed as the
//   kernel follows it (sys/place.h): the file it finally points to is the one replaced, and the
//   link stays. The target must be a regular file with at least one write permission bit (none
//   means read-only, for root too) or must not exist yet; its directory must exist and be
//   writable. The path is looked up once, so the file refused, checked and replaced is one.
// - Until it is put in place, a created file is a new file beside its target
//   (".NAME.kelpor-XXXXXX"); put_in_place flushes it and renames it over the target. A file that
//   was never put in place, or whose putting in place failed, is removed when it is dropped, so
//   the target is never half-written.
// - read and write return the count done; a write short of count means the disk is full.
// Every failure is said on stderr, "NAME: why", once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/port_device.h"
#include "files/dos_path.h"
#include "sys/place.h"
#include "sys/posix.h"
#include "sys/replacement_file.h"

namespace kelpor::files {

// One file the service found or made.
class DosFile {
  public:
    std::optional<std::uint16_t> read(std::uint8_t* buffer, std::uint16_t count);
    std::optional<std::uint16_t> write(const std::uint8_t* buffer, std::uint16_t count);
    // A created file in its target's place; false when it did not get there (the target as it
    // was). Nothing for an opened file.
    bool put_in_place();

    // Whether create made it, its descriptor (for a format that reads on its own) and the name
    // said on stderr (the path found, or the target replaced).
    bool created() const { return created_.has_value(); }
    int fd() const { return created_ ? created_->fd() : opened_.get(); }
    const std::string& name() const { return created_ ? created_->target() : path_; }

  private:
    friend class FileService;
    sys::Fd opened_;
    std::optional<sys::ReplacementFile> created_;
    std::string path_;  // of an opened file
};

class FileService {
  public:
    // Neither open nor create will take the file, through any name: it belongs to someone else
    // (a device's own file), and is told by what the device opened (its identity). The refusal
    // is reported on stderr: "NAME " and `why`.
    void refuse(const device::DeviceFile& file, std::string why);
    // The same for the file `path` reaches now.
    void refuse(const std::string& path, std::string why);
    // The name the program holds as `looked_up` was typed as `typed`: the file is looked up as
    // typed, and a name that cannot be found is said as "typed (looked up as LOOKED_UP)".
    void name_typed(const std::string& looked_up, std::string typed);

    std::optional<DosFile> open(const char* name);
    std::optional<DosFile> create(const char* name);

  private:
    std::optional<std::string> look_up(const char* name, LastComponent last) const;
    struct Refused {
        std::optional<sys::FileId> id;  // none where its directory was not reached
        std::string path;
        std::string why;
    };
    // Whether the file `id` is refused (said on stderr with `path`); a refused file without an
    // identity is compared by path.
    bool refused(const sys::FileId& id, const std::string& path) const;
    std::string shown(const char* name) const;
    std::vector<Refused> refused_;
    std::map<std::string, std::string> typed_;  // looked-up name -> as typed
};

}  // namespace kelpor::files
