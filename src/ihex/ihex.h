// Intel HEX, the text form of memory images that 8051 toolchains write (SDCC's .ihx, the .hex
// of assemblers), in and out. Pure: text in, bytes out, and the other way round.
//
// Decoding is strict: every line must be a well-formed record (':' then an even number of hex
// digits, either case, the byte count matching the line's length, the checksum right), with
// LF or CR LF line ends and the last line end optional. Records 00 (data), 01 (end of file),
// 02 (extended segment address) and 04 (extended linear address) are applied; 03 and 05 (start
// address) are checked and ignored. The text ends at the end-of-file record's line end: what
// follows is not decoded (as srec_cat and objcopy read such a file), and the first line there
// that holds more than blanks and DOS's end-of-file mark (1Ah) is named. A data record may not run
// past the end of its 64 KB segment, and no two records may give one address different values. A
// refusal names the line where the fault shows, counted from 1. A line is refused at its first
// fault, so a line longer than the longest record (521 characters) is refused where it passes that
// length, without reading on.
//
// encode writes data records of at most 16 bytes, none crossing a 16-byte boundary, an
// extended linear address record wherever the upper 16 bits of the address change, and the
// end-of-file record, with LF line ends and upper-case digits.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelpor::ihex {

// The bytes a file gives, by address. An address no record gave is not in the image. Adding
// costs the bytes added, whatever the order they come in.
class Image {
  public:
    // Runs of consecutive addresses, no two overlapping or touching.
    using Runs = std::map<std::uint32_t, std::vector<std::uint8_t>>;

    // Adds bytes from address on (address + size must not pass 2^32). When the image already
    // gives one of those addresses a different value, nothing changes and that address is
    // returned (the lowest such).
    std::optional<std::uint32_t> add(std::uint32_t address, std::span<const std::uint8_t> bytes);

    Runs runs() const;
    // One past the highest address given; 0 for an empty image.
    std::uint64_t end() const;
    std::optional<std::uint8_t> at(std::uint32_t address) const;
    // The given bytes at addresses below memory.size() into memory; the rest stays as it is.
    void copy_to(std::span<std::uint8_t> memory) const;

    bool operator==(const Image&) const = default;

  private:
    static constexpr std::size_t kPageSize = 256;
    // The bytes of 256 addresses from a multiple of 256; 0 where not given.
    struct Page {
        std::array<std::uint8_t, kPageSize> bytes{};
        std::bitset<kPageSize> given;
        bool operator==(const Page&) const = default;
    };
    std::map<std::uint32_t, Page> pages_;  // by address / 256; none without a given byte
};

struct DecodeError {
    std::size_t line;     // from 1
    std::string message;  // what is wrong, e.g. "checksum is 3Fh, the record says 40h"
};

// A data record as the decoder meets it: its bytes from address on, and its line.
struct DataRecord {
    std::uint32_t address;
    std::span<const std::uint8_t> bytes;
    std::size_t line;
};

// An address to which a data record gives another value than an earlier record did.
struct Clash {
    std::uint32_t address;
    std::uint8_t earlier;  // the value the earlier record gave
    std::size_t earlier_line;
};

// Decodes a text that comes in pieces of any size (a file as it is read), line by line, in
// memory bounded by the longest record whatever the text's length. Each data record goes to
// `place` as soon as its line is complete; `place` keeps its bytes where it likes and names
// the first clash with those it kept before, which refuses the record. The first fault ends
// the decode: feed and finish then return false, and error() says where and why.
class Decoder {
  public:
    using Place = std::function<std::optional<Clash>(const DataRecord&)>;
    explicit Decoder(Place place);

    bool feed(std::string_view piece);
    // The text has ended: its last line counts without a line end, and the end-of-file
    // record must have come.
    bool finish();
    const std::optional<DecodeError>& error() const { return error_; }
    // The end-of-file record's line; 0 until it has come.
    std::size_t end_record_line() const { return end_line_; }
    // The first line after the end-of-file record that holds more than blanks and 1Ah, which is
    // ignored with all that follows it; 0 for none so far. Once there is one, feeding more
    // changes nothing.
    std::size_t ignored_line() const { return ignored_line_; }

  private:
    void take_after_end(char c);
    bool take(char c);
    bool end_line();
    bool check_record();
    bool apply_record();
    bool refuse(std::string message);

    // ':' and 2 x (count, two offset bytes, type, 255 data bytes, checksum).
    static constexpr std::size_t kLongestLine = 1 + 2 * 260;

    Place place_;
    std::optional<DecodeError> error_;
    std::size_t line_ = 1;    // the line being read
    std::size_t column_ = 0;  // its characters so far, a CR held back not counted
    bool held_cr_ = false;    // a CR that ends the line if LF or the end of the text follows
    std::size_t digits_ = 0;  // hex digits of the line so far
    std::array<std::uint8_t, 260> bytes_{};
    std::uint32_t base_ = 0;    // of the extended segment or linear address record in force
    std::size_t end_line_ = 0;  // the end-of-file record's, once met
    std::size_t ignored_line_ = 0;
};

// The whole text at once, into an image.
std::variant<Image, DecodeError> decode(std::string_view text);

std::string encode(const Image& image);
std::string encode(std::span<const std::uint8_t> bytes);  // the bytes from address 0 on

// One record as encode writes it: ':', byte count, offset, type, data, checksum, LF. Its data
// holds at most 255 bytes.
std::string record(std::uint8_t type, std::uint16_t offset, std::span<const std::uint8_t> data);

}  // namespace kelpor::ihex
