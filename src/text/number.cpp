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

namespace {

bool ends_with_unit(std::string_view text, std::string_view unit) {
    if (text.size() < unit.size()) return false;
    const std::string_view tail = text.substr(text.size() - unit.size());
    return std::equal(tail.begin(), tail.end(), unit.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

}  // namespace

std::optional<std::uint64_t> parse_frequency(std::string_view text) {
    struct Unit {
        std::string_view name;
        std::uint64_t hz;
        std::size_t decimals;  // the most a fraction may have to stay whole hertz
    };
    constexpr Unit kUnits[] = {{"mhz", 1000000, 6}, {"khz", 1000, 3}, {"hz", 1, 0}};
    Unit unit{"", 1, 0};
    for (const Unit& u : kUnits)
        if (ends_with_unit(text, u.name)) {
            unit = u;
            text.remove_suffix(u.name.size());
            break;
        }
    const std::size_t point = text.find('.');
    const auto whole = parse_number(text.substr(0, point));
    if (!whole) return std::nullopt;
    std::uint64_t hz = std::min(*whole * unit.hz, kBeyondRange);
    if (point == std::string_view::npos) return hz;
    std::string_view fraction = text.substr(point + 1);
    if (!parse_number(fraction)) return std::nullopt;
    while (fraction.size() > unit.decimals && fraction.ends_with('0')) fraction.remove_suffix(1);
    if (fraction.size() > unit.decimals) return std::nullopt;  // a fraction of a hertz
    if (fraction.empty()) return hz;
    const auto digits = parse_number(fraction);
    std::uint64_t scale = unit.hz;
    for (std::size_t i = 0; i < fraction.size(); ++i) scale /= 10;
    return std::min(hz + *digits * scale, kBeyondRange);
}

std::string megahertz(std::uint64_t hz) {
    std::string text = std::to_string(hz / 1000000);
    std::string fraction = std::to_string(1000000 + hz % 1000000).substr(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text += "." + fraction;
    return text + " MHz";
}

}  // namespace kelpor::text
