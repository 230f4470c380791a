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

struct FrequencyCase {
    std::string_view text;
    std::optional<std::uint64_t> hz;
};

TEST(ParseFrequency, TakesHertzKilohertzOrMegahertzToTheHertz) {
    const FrequencyCase kCases[] = {
        {"12MHz", 12000000},
        {"11.0592MHz", 11059200},
        {"11.0592mhz", 11059200},
        {"24000000", 24000000},
        {"24000000Hz", 24000000},
        {"3.6864MHZ", 3686400},
        {"500kHz", 500000},
        {"32.768kHz", 32768},
        {"12.000000000MHz", 12000000},
        {"1.0Hz", 1},
        {"0", 0},
        {"4294.967295MHz", 4294967295u},
        {"4294.967296MHz", kBeyondRange},
        {"99999999999MHz", kBeyondRange},
        {"1.0000001MHz", kNone},  // a tenth of a hertz
        {"1.5Hz", kNone},
        {"1.5", kNone},
        {"12 MHz", kNone},
        {"12MHz ", kNone},
        {"MHz", kNone},
        {"12.MHz", kNone},
        {".5MHz", kNone},
        {"1.2.3MHz", kNone},
        {"-12MHz", kNone},
        {"12GHz", kNone},
        {"12M", kNone},
        {"", kNone},
    };
    for (const FrequencyCase& c : kCases) EXPECT_EQ(parse_frequency(c.text), c.hz) << c.text;
}

TEST(Megahertz, ShowsTheFractionWithoutTrailingZeros) {
    EXPECT_EQ(megahertz(12000000), "12 MHz");
    EXPECT_EQ(megahertz(11059200), "11.0592 MHz");
    EXPECT_EQ(megahertz(500000), "0.5 MHz");
    EXPECT_EQ(megahertz(33000001), "33.000001 MHz");
}

}  // namespace
}  // namespace kelpor::text
