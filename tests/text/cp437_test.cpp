// Code page 437 both ways: the bytes the console shows as glyphs, and the glyphs the screens are
// encoded from, from the one table.
#include "text/cp437.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kelpor::text {
namespace {

// As plain bytes, which the test library can print.
std::string bytes_of(std::u8string_view text) { return {text.begin(), text.end()}; }

struct GlyphCase {
    std::uint8_t byte;
    std::u8string_view utf8;  // empty: the byte stands for itself
};

// Glyphs as the code page has them, written as code points, so that a slip in the table shows.
TEST(Cp437, ShowsTheCodePagesGlyphs) {
    const GlyphCase kGlyphs[] = {
        {0x10, u8"\u25BA"}, {0x11, u8"\u25C4"}, {0x80, u8"\u00C7"}, {0x9E, u8"\u20A7"},
        {0xB0, u8"\u2591"}, {0xB3, u8"\u2502"}, {0xBA, u8"\u2551"}, {0xC4, u8"\u2500"},
        {0xC9, u8"\u2554"}, {0xCD, u8"\u2550"}, {0xD1, u8"\u2564"}, {0xE1, u8"\u00DF"},
        {0xE6, u8"\u00B5"}, {0xFA, u8"\u00B7"}, {0xFE, u8"\u25A0"}, {0xFF, u8"\u00A0"},
        {0x00, u8""},       {0x0A, u8""},       {0x0D, u8""},       {0x0F, u8""},
        {0x12, u8""},       {0x41, u8""},       {0x7F, u8""},
    };
    for (const GlyphCase& c : kGlyphs)
        EXPECT_EQ(bytes_of(cp437_glyph(c.byte)), bytes_of(c.utf8)) << std::hex << int{c.byte};
}

// Every byte comes back from its glyph, so no glyph stands for two bytes; ASCII stands for
// itself.
TEST(Cp437, EveryGlyphGivesItsByteBack) {
    for (unsigned byte = 0; byte <= 0xFF; ++byte) {
        const std::u8string_view glyph = cp437_glyph(static_cast<std::uint8_t>(byte));
        char32_t c = byte;
        if (!glyph.empty()) {
            std::size_t at = 0;
            c = next_code_point(glyph, at);
            EXPECT_EQ(at, glyph.size()) << std::hex << byte << ": one code point";
        }
        EXPECT_EQ(cp437_byte(c), byte) << std::hex << byte;
    }
}

TEST(Cp437, HasNoByteForOtherCodePoints) {
    for (const char32_t c : {U'\u0080', U'\u00C0', U'\u00A9', U'\u2603', U'\uFFFD', U'\u20AC'})
        EXPECT_EQ(cp437_byte(c), std::nullopt) << std::hex << static_cast<unsigned>(c);
}

TEST(Cp437, ReadsUtf8OfOneToThreeBytes) {
    const std::u8string_view text = u8"A\u00E9\u2554z";
    std::size_t at = 0;
    EXPECT_EQ(next_code_point(text, at), U'A');
    EXPECT_EQ(at, 1u);
    EXPECT_EQ(next_code_point(text, at), U'\u00E9');
    EXPECT_EQ(at, 3u);
    EXPECT_EQ(next_code_point(text, at), U'\u2554');
    EXPECT_EQ(at, 6u);
    EXPECT_EQ(next_code_point(text, at), U'z');
    EXPECT_EQ(at, text.size());
}

}  // namespace
}  // namespace kelpor::text
