// Numbers in text, as the device strings and the kernel's records write them: unsigned, in
// decimal or hex, with no sign, blank or separator inside. Pure: the standard library only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelpor::text {

// The value of a hex digit, either case, 0 to 15; 16 for a character that is none.
constexpr unsigned digit_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return 16;
}

// What a value above UINT32_MAX reads as: one more than UINT32_MAX, so that a caller can tell a
// number too large from every value it takes, however long the digits run.
inline constexpr std::uint64_t kBeyondRange = std::uint64_t{UINT32_MAX} + 1;

// The value of `digits`: one or more digits of `radix` (2 to 16; A to F in either case) and
// nothing else; nullopt for anything else, the empty text included. A value above UINT32_MAX
// reads as kBeyondRange.
std::optional<std::uint64_t> parse_number(std::string_view digits, unsigned radix = 10);

// The decimal number `text` begins with, after any blanks and tabs, up to the first character
// that is no digit ("888\t1912\n" gives 888); nullopt when no digit is there. As parse_number,
// a value above UINT32_MAX reads as kBeyondRange.
std::optional<std::uint64_t> leading_number(std::string_view text);

// A frequency in hertz, as a crystal is named: a decimal number and "Hz", "kHz" or "MHz" (any
// case), with a fraction after a point where the unit is kHz or MHz ("11.0592MHz"), or a
// whole number of hertz alone ("24000000"). nullopt for anything else, a fraction of a hertz
// included; a value above UINT32_MAX reads as kBeyondRange.
std::optional<std::uint64_t> parse_frequency(std::string_view text);

// The slowest crystal KELPOR programs a chip on: below it a phase would last whole seconds
// (and "12" is more likely 12 MHz with its unit left out).
inline constexpr std::uint32_t kSlowestXtalHz = 1000;

// "12 MHz", "11.0592 MHz", "0.5 MHz": hertz in megahertz, with no trailing zero.
std::string megahertz(std::uint64_t hz);

}  // namespace kelpor::text
