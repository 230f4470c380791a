#include "front/messages.h"

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "front/screens.h"

namespace kelpor {
namespace {

// The code page 437 bytes of the glyphs the screens use.
struct Glyph {
    char32_t unicode;
    std::uint8_t cp437;
};
constexpr Glyph kGlyphs[] = {
    {U'►', 0x10}, {U'◄', 0x11}, {U'│', 0xB3}, {U'╢', 0xB6}, {U'╣', 0xB9}, {U'║', 0xBA},
    {U'╗', 0xBB}, {U'╝', 0xBC}, {U'┴', 0xC1}, {U'┬', 0xC2}, {U'─', 0xC4}, {U'┼', 0xC5},
    {U'╟', 0xC7}, {U'╚', 0xC8}, {U'╔', 0xC9}, {U'╠', 0xCC}, {U'═', 0xCD}, {U'╤', 0xD1},
};

std::uint8_t cp437_of(char32_t c) {
    if (c < 0x80) return static_cast<std::uint8_t>(c);
    for (const Glyph& g : kGlyphs)
        if (g.unicode == c) return g.cp437;
    throw std::logic_error("screen glyph without a code page 437 byte");
}

// Decodes the UTF-8 of a row (only two- and three-byte forms occur) into code page 437.
void append_row(std::string& out, std::u8string_view row) {
    for (std::size_t i = 0; i < row.size();) {
        const auto b = static_cast<char32_t>(row[i]);
        char32_t c = b;
        std::size_t len = 1;
        if (b >= 0xE0) {
            c = ((b & 0x0F) << 12) | ((row[i + 1] & 0x3Fu) << 6) | (row[i + 2] & 0x3Fu);
            len = 3;
        } else if (b >= 0xC0) {
            c = ((b & 0x1F) << 6) | (row[i + 1] & 0x3Fu);
            len = 2;
        }
        out.push_back(static_cast<char>(cp437_of(c)));
        i += len;
    }
}

std::string screen(std::span<const std::u8string_view> rows, std::string_view tail) {
    std::string out = "\r\n";
    for (std::u8string_view row : rows) {
        append_row(out, row);
        out += "\r\n";
    }
    out += tail;
    return out;
}

const std::string help_screen = screen(screens::kHelpRows, "");
const std::string cable_diagram = screen(screens::kCableRows, "");
const std::string banner = screen(screens::kBannerRows, "Port:");

}  // namespace

const std::string_view msg_help_screen = help_screen;
const std::string_view msg_cable_diagram = cable_diagram;
const std::string_view msg_banner = banner;

}  // namespace kelpor
