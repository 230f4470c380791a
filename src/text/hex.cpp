#include "text/hex.h"

namespace kelpor::text {

std::string hex(std::uint64_t value, int width) {
    std::string digits;
    for (; value != 0 || width > 0; value >>= 4, --width)
        digits.insert(digits.begin(), kHexDigits[value & 0xF]);
    return digits.empty() ? "0" : digits;
}

std::string hex_h(std::uint64_t value, int width) { return hex(value, width) + 'h'; }

}  // namespace kelpor::text
