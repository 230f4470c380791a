// Numbers read from text: every digit of the radix, nothing else, and a value too large told
// apart from every value a caller takes.
#include "text/number.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace kelpor::text {
namespace {

constexpr std::optional<std::uint64_t> kNone;

struct NumberCase {
    std::string_view digits;
    unsigned radix;
    std::optional<std::uint64_t> value;
};

TEST(ParseNumber, ReadsTheWholeTextOrNothing) {
    const NumberCase kCases[] = {
        {"0", 10, 0},
        {"0025", 10, 25},
        {"4294967295", 10, 4294967295u},
        {"4294967296", 10, kBeyondRange},
        {"99999999999999999999999999", 10, kBeyondRange},
        {"1FFF", 16, 0x1FFF},
        {"1fff", 16, 0x1FFF},
        {"aBcD", 16, 0xABCD},
        {"FFFFFFFF", 16, 0xFFFFFFFF},
        {"100000000", 16, kBeyondRange},
        {"777", 8, 0777},
        {"", 10, kNone},
        {"", 16, kNone},
        {"12a", 10, kNone},
        {"8", 8, kNone},
        {"G", 16, kNone},
        {" 1", 10, kNone},
        {"1 ", 10, kNone},
        {"+1", 10, kNone},
        {"-1", 10, kNone},
        {"0x10", 16, kNone},
        {"10h", 16, kNone},
    };
    for (const NumberCase& c : kCases)
        EXPECT_EQ(parse_number(c.digits, c.radix), c.value) << c.digits << " radix " << c.radix;
}

TEST(DigitValue, IsSixteenForAllButTheHexDigits) {
    const std::string_view kDigits = "0123456789abcdef", kUpper = "ABCDEF";
    for (int c = -128; c < 128; ++c) {
        const auto at = kDigits.find(static_cast<char>(c));
        const auto upper = kUpper.find(static_cast<char>(c));
        const unsigned expected = at != std::string_view::npos ? static_cast<unsigned>(at)
                                  : upper != std::string_view::npos
                                      ? 10 + static_cast<unsigned>(upper)
                                      : 16;
        EXPECT_EQ(digit_value(static_cast<char>(c)), expected) << c;
    }
}

TEST(LeadingNumber, TakesTheDigitsAfterBlanksUpToTheFirstOther) {
    const NumberCase kCases[] = {
        {"888\t1912\n", 10, 888},
        {"  \t 632", 10, 632},
        {"0", 10, 0},
        {"70000 and more", 10, 70000},
        {"99999999999999999999\n", 10, kBeyondRange},
        {"", 10, kNone},
        {" \t\n", 10, kNone},
        {"\n888", 10, kNone},
        {"x888", 10, kNone},
        {"-888", 10, kNone},
    };
    for (const NumberCase& c : kCases) EXPECT_EQ(leading_number(c.digits), c.value) << c.digits;
}

}  // namespace
}  // namespace kelpor::text
