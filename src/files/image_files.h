// The program's files on Linux, by the 16-bit handles the program holds: image files, raw or
// Intel HEX (ihex/ihex.h) by the ImageFormat given, over the file service (files/file_service.h),
// which finds them and saves them, with its failures. The one place of the program's five file
// calls below the platform.
// - A raw file is its bytes. One read of a raw image that goes on past the memory (the count
//   the program reads for) is cut there, and the rest is noted on stderr ("NAME: N bytes, from
//   ADDRh on, are past the end of the SIZE-byte memory and left out").
// - An opened Intel HEX file is read in one go: the first read decodes the whole file as it
//   reads it (files/intel_hex_file.h) and gives its image from address 0 up to the highest
//   address given, with FFh where no record gave a byte; later reads give nothing. A file that
//   does not decode, or holds a record past count (the size of the memory the program reads
//   for), fails the read, with "NAME:LINE: what is wrong" on stderr. A signal (host/interrupt.h)
//   fails the read between two pieces of the file.
// - A created Intel HEX file collects what is written and is encoded when it is closed; where
//   the text does not fit, the close fails and the target stays as it was.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "files/file_service.h"

namespace kelpor::files {

enum class ImageFormat {
    Detect,    // opened files that begin like a record (':', a hex digit) are Intel HEX
    IntelHex,  // every file is Intel HEX, opened or created
    Raw,       // every file is its bytes
};

// "N bytes, from ADDRh on, are past the end of the SIZE-byte memory" ("1 byte, at ADDRh, is"),
// of `count` bytes from `from` on and a memory of `memory` bytes.
std::string past_the_end(std::uint64_t count, std::uint64_t from, std::size_t memory);

class ImageFiles {
  public:
    // `interrupted` says that the run is to end (a long read gives up); by default, a signal
    // noted by host/interrupt.h.
    explicit ImageFiles(ImageFormat format = ImageFormat::Detect, bool (*interrupted)() = nullptr);

    // As FileService::refuse: neither open nor create will take the file.
    void refuse(const device::DeviceFile& file, std::string why) {
        files_.refuse(file, std::move(why));
    }
    void refuse(const std::string& path, std::string why) { files_.refuse(path, std::move(why)); }
    // As FileService::name_typed.
    void name_typed(const std::string& looked_up, std::string typed) {
        files_.name_typed(looked_up, std::move(typed));
    }

    // A handle from 5 up (0 to 4 are the standard devices), or nullopt, said on stderr.
    std::optional<std::uint16_t> open(const char* name);
    std::optional<std::uint16_t> create(const char* name);
    std::optional<std::uint16_t> read(std::uint16_t handle, std::uint8_t* buffer,
                                      std::uint16_t count);
    std::optional<std::uint16_t> write(std::uint16_t handle, const std::uint8_t* buffer,
                                       std::uint16_t count);
    // A created file is put in place (an Intel HEX one encoded first); false where it did not
    // get there, its target as it was. The handle is free again either way.
    bool close(std::uint16_t handle);

  private:
    // An open file and how it is read or written: an Intel HEX file read once, or written at
    // close from what it was given.
    struct Image {
        DosFile file;
        bool intel_hex = false;
        bool served = false;
        std::vector<std::uint8_t> written;
    };
    std::optional<std::uint16_t> add(DosFile file, bool intel_hex);
    std::optional<std::uint16_t> read_intel_hex(Image& image, std::uint8_t* buffer,
                                                std::uint16_t count);
    static bool write_intel_hex(Image& image);

    ImageFormat format_;
    bool (*interrupted_)();
    FileService files_;
    std::map<std::uint16_t, Image> images_;
    std::uint16_t next_handle_ = kFirstHandle;
    static constexpr std::uint16_t kFirstHandle = 5;
};

}  // namespace kelpor::files
