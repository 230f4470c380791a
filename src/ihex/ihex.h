// Intel HEX, the text form of memory images that 8051 toolchains write (SDCC's .ihx, the .hex
// of assemblers), in and out. Pure: text in, bytes out, and the other way round.
//
// decode is strict: every line must be a well-formed record (':' then an even number of hex
// digits, either case, the byte count matching the line's length, the checksum right), with
// LF or CR LF line ends and the last line end optional. Records 00 (data), 01 (end of file,
// last and only once), 02 (extended segment address) and 04 (extended linear address) are
// applied; 03 and 05 (start address) are checked and ignored. A data record may not run past
// the end of its 64 KB segment, and no two records may give one address different values.
// A refusal names the line where the fault shows, counted from 1.
//
// encode writes data records of at most 16 bytes, none crossing a 16-byte boundary, an
// extended linear address record wherever the upper 16 bits of the address change, and the
// end-of-file record, with LF line ends and upper-case digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelpor::ihex {

// The bytes a file gives, by address: runs of consecutive addresses, no two overlapping or
// touching. An address no record gave is not in the image.
class Image {
  public:
    using Runs = std::map<std::uint32_t, std::vector<std::uint8_t>>;

    // Adds bytes from address on (address + size must not pass 2^32). When the image already
    // gives one of those addresses a different value, nothing changes and that address is
    // returned (the lowest such).
    std::optional<std::uint32_t> add(std::uint32_t address, std::span<const std::uint8_t> bytes);

    const Runs& runs() const { return runs_; }
    bool empty() const { return runs_.empty(); }
    // One past the highest address given; 0 for an empty image.
    std::uint64_t end() const;
    std::optional<std::uint8_t> at(std::uint32_t address) const;
    // How many addresses from `address` on are given, and the lowest of them.
    std::uint64_t count_from(std::uint64_t address) const;
    std::optional<std::uint32_t> first_from(std::uint64_t address) const;
    // The given bytes at addresses below memory.size() into memory; the rest stays as it is.
    void copy_to(std::span<std::uint8_t> memory) const;

    bool operator==(const Image&) const = default;

  private:
    Runs runs_;
};

struct DecodeError {
    std::size_t line;     // from 1
    std::string message;  // what is wrong, e.g. "checksum is 3Fh, the record says 40h"
};

std::variant<Image, DecodeError> decode(std::string_view text);

std::string encode(const Image& image);
std::string encode(std::span<const std::uint8_t> bytes);  // the bytes from address 0 on

}  // namespace kelpor::ihex
