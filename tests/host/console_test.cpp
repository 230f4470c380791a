// Console bytes as they reach the terminal: code page 437 shown as UTF-8, or passed as they are.
#include "host/console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/cp437.h"

namespace kelpor::host {
namespace {

struct GlyphCase {
    std::uint8_t byte;
    std::u8string_view utf8;  // empty: the byte passes unchanged
};

void PrintTo(const GlyphCase& c, std::ostream* os) { *os << "0x" << std::hex << int{c.byte}; }

const GlyphCase kGlyphs[] = {
    {0x10, u8"\u25BA"}, {0x11, u8"\u25C4"}, {0x80, u8"\u00C7"}, {0xB3, u8"\u2502"},
    {0xC9, u8"\u2554"}, {0xE1, u8"\u00DF"}, {0xFF, u8"\u00A0"}, {0x41, u8""},
    {0x0D, u8""},       {0x0A, u8""},       {0x7F, u8""},
};

class GlyphTest : public ::testing::TestWithParam<GlyphCase> {};

// As plain bytes, which the test library can print.
std::string bytes_of(std::u8string_view text) { return {text.begin(), text.end()}; }

TEST_P(GlyphTest, MapsToUtf8) {
    EXPECT_EQ(bytes_of(cp437_to_utf8(GetParam().byte)), bytes_of(GetParam().utf8));
}

INSTANTIATE_TEST_SUITE_P(Bytes, GlyphTest, ::testing::ValuesIn(kGlyphs));

// What a console writing to a pipe puts there.
std::string written(bool translate, const std::vector<std::uint8_t>& bytes) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    Console(translate, fds[1]).write(bytes);
    ::close(fds[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    return out;
}

const std::vector<std::uint8_t> kLine = {0xC9, 0xCD, 'A', 0x10, '\r', '\n'};

TEST(ConsoleTest, TranslatesToUtf8) { EXPECT_EQ(written(true, kLine), "\u2554\u2550A\u25BA\r\n"); }

TEST(ConsoleTest, PassesBytesUnchangedWithoutTranslation) {
    EXPECT_EQ(written(false, kLine), std::string(kLine.begin(), kLine.end()));
}

}  // namespace
}  // namespace kelpor::host
