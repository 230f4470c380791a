// Numbers in hex as the messages, the notes and the instruction log write them: upper-case
// digits, zeros in front up to a width, and where an address or a byte stands in a sentence, the
// MS-DOS suffix h ("1FFFh", "5Ah"). Pure: the standard library only.
#pragma once

#include <cstdint>
#include <string>

namespace kelpor::text {

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// `value` in at least `width` digits: hex(0x378, 4) is "0378", hex(0x12345, 4) "12345".
std::string hex(std::uint64_t value, int width);

// The same with the suffix h: hex_h(0x5A, 2) is "5Ah".
std::string hex_h(std::uint64_t value, int width);

}  // namespace kelpor::text
