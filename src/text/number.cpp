#include "text/number.h"

#include <algorithm>

namespace kelpor::text {
namespace {

// The digit's value, or 16 for a character that is no hex digit.
unsigned digit_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return 16;
}

}  // namespace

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
