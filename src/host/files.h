// Files for the program, with the semantics it was written for (MS-DOS), by 16-bit handle.
// Names resolve case-insensitively component by component (see dos_path.h: an exact match wins,
// else the first in byte order of the names equal ignoring case).
// - open is for reading only; it fails for anything but a readable regular file.
// - create replaces an existing file of that name (keeping its name as it is on disk, and its
//   mode), or makes a new one under the name as given. A symbolic link is followed: the file it
//   finally points to is the one replaced, and the link stays. The target must be a regular
//   file with at least one write permission bit (none means read-only, for root too) or must
//   not exist yet; its directory must exist and be writable.
// - Until close, a created file is a new file beside its target (".NAME.kelpor-XXXXXX"); close
//   flushes it and renames it over the target. A file that was never closed, or whose close
//   failed, is removed when it is dropped (the destructor), so the target is never half-written.
// - read and write return the count done; a write short of count means the disk is full.
// - A created file that holds nothing but FFh gets a note on stderr when it is in place: that
//   is what a blank chip reads, and also a missing one or one locked with LB2.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace kelpor::host {

class DosFiles {
  public:
    DosFiles();
    ~DosFiles();  // removes created files that were never closed
    DosFiles(const DosFiles&) = delete;
    DosFiles& operator=(const DosFiles&) = delete;

    // Neither open nor create will take `path`: it belongs to someone else (a device's own
    // file). The refusal is reported on stderr: "NAME " and `why`.
    void refuse(const std::string& path, std::string why);

    std::optional<std::uint16_t> open(const char* name);
    std::optional<std::uint16_t> create(const char* name);
    std::optional<std::uint16_t> read(std::uint16_t handle, std::uint8_t* buffer,
                                      std::uint16_t count);
    std::optional<std::uint16_t> write(std::uint16_t handle, const std::uint8_t* buffer,
                                       std::uint16_t count);
    bool close(std::uint16_t handle);

  private:
    struct OpenFile;
    std::optional<std::uint16_t> add(std::unique_ptr<OpenFile> file);
    bool refused(const std::string& path) const;
    std::map<std::string, std::string> refused_;  // canonical path -> why
    std::map<std::uint16_t, std::unique_ptr<OpenFile>> files_;
    std::uint16_t next_handle_ = kFirstHandle;
    static constexpr std::uint16_t kFirstHandle = 5;  // 0-4 are the standard devices
};

}  // namespace kelpor::host
