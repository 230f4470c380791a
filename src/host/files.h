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
// Images in Intel HEX (ihex/ihex.h), by the ImageFormat given:
// - An opened Intel HEX file is read in one go: the first read decodes the whole file as it
//   reads it (host/intel_hex_file.h) and gives its image from address 0 up to the highest
//   address given, cut at count (the size of the memory the program reads for), with FFh where
//   no record gave a byte; later reads give nothing. A file that does not decode fails the
//   read, with "NAME:LINE: what is wrong" on stderr; bytes beyond count are counted and noted
//   there too. A signal (host/interrupt.h) fails the read between two pieces of the file.
// - A created Intel HEX file collects what is written and is encoded when it is closed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace kelpor::host {

enum class ImageFormat {
    Detect,    // opened files that begin like a record (':', a hex digit) are Intel HEX
    IntelHex,  // every file is Intel HEX, opened or created
    Raw,       // every file is its bytes
};

class DosFiles {
  public:
    // `interrupted` says that the run is to end (a long read gives up); by default, a signal
    // noted by host/interrupt.h.
    explicit DosFiles(ImageFormat format = ImageFormat::Detect, bool (*interrupted)() = nullptr);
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
    std::optional<std::uint16_t> read_intel_hex(OpenFile& file, std::uint8_t* buffer,
                                                std::uint16_t count);
    ImageFormat format_;
    bool (*interrupted_)();
    std::map<std::uint16_t, std::unique_ptr<OpenFile>> files_;
    std::uint16_t next_handle_ = kFirstHandle;
    static constexpr std::uint16_t kFirstHandle = 5;  // 0-4 are the standard devices
};

}  // namespace kelpor::host
