#include "text/number.h"

#include <algorithm>

namespace kelpor::text {
std::optional<std::uint64_t> parse_number(std::string_view digits, unsigned radix) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        const unsigned digit = digit_value(c);
        if (digit >= radix) return std::nullopt;
        value = std::min(value * radix + digit, kBeyondRange);
    }
    return value;
}

std::optional<std::uint64_t> leading_number(std::string_view text) {
    const std::size_t start = std::min(text.find_first_not_of(" \t"), text.size());
    text.remove_prefix(start);
    const std::size_t end = std::min(text.find_first_not_of("0123456789"), text.size());
    return parse_number(text.substr(0, end));
}

}  // namespace kelpor::text
