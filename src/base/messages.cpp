#include "base/messages.h"

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "base/screens.h"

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

// A glyph without a byte stops the build: the screens are encoded at compile time.
constexpr char cp437_of(char32_t c) {
    if (c < 0x80) return static_cast<char>(c);
    for (const Glyph& g : kGlyphs)
        if (g.unicode == c) return static_cast<char>(g.cp437);
    throw std::logic_error("screen glyph without a code page 437 byte");
}

// Calls `emit` with each byte of the screen: CR LF, then each row (its UTF-8 decoded; only two-
// and three-byte forms occur) followed by CR LF, then the tail.
template <typename Emit>
constexpr void encode(std::span<const std::u8string_view> rows, std::string_view tail, Emit emit) {
    emit('\r');
    emit('\n');
    for (std::u8string_view row : rows) {
        for (std::size_t i = 0; i < row.size();) {
            const auto b = static_cast<char32_t>(row[i]);
            if (b >= 0xE0) {
                emit(cp437_of(((b & 0x0F) << 12) | ((row[i + 1] & 0x3Fu) << 6) |
                              (row[i + 2] & 0x3Fu)));
                i += 3;
            } else if (b >= 0xC0) {
                emit(cp437_of(((b & 0x1F) << 6) | (row[i + 1] & 0x3Fu)));
                i += 2;
            } else {
                emit(cp437_of(b));
                i += 1;
            }
        }
        emit('\r');
        emit('\n');
    }
    for (char c : tail) emit(c);
}

constexpr std::size_t encoded_size(std::span<const std::u8string_view> rows,
                                   std::string_view tail) {
    std::size_t size = 0;
    encode(rows, tail, [&size](char) { ++size; });
    return size;
}

template <std::size_t N>
constexpr std::array<char, N> encoded(std::span<const std::u8string_view> rows,
                                      std::string_view tail) {
    std::array<char, N> bytes{};
    std::size_t at = 0;
    encode(rows, tail, [&](char c) { bytes[at++] = c; });
    return bytes;
}

constexpr auto kHelp = encoded<encoded_size(screens::kHelpRows, "")>(screens::kHelpRows, "");
constexpr auto kCable = encoded<encoded_size(screens::kCableRows, "")>(screens::kCableRows, "");
constexpr auto kBanner =
    encoded<encoded_size(screens::kBannerRows, "Port:")>(screens::kBannerRows, "Port:");

}  // namespace

constinit const std::string_view msg_help_screen{kHelp.data(), kHelp.size()};
constinit const std::string_view msg_cable_diagram{kCable.data(), kCable.size()};
constinit const std::string_view msg_banner{kBanner.data(), kBanner.size()};

}  // namespace kelpor
