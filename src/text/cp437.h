// Code page 437, the character set of the PC's text screen, in Unicode: the one table of it,
// read both ways. The screens are drawn in Unicode and encoded to its bytes at compile time
// (run/messages.cpp); the console shows its bytes to a terminal of today as UTF-8
// (host/terminal.cpp). Bytes from 80h up are their glyphs; so are 10h and 11h, which the screens
// use as arrows. Every other byte stands for itself. Pure: the standard library only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kelpor::text {

// The glyphs of bytes 80h to FFh, in UTF-8 (the last one a no-break space).
inline constexpr std::u8string_view kCp437UpperHalf[128] = {
    u8"Ç", u8"ü", u8"é", u8"â", u8"ä", u8"à", u8"å", u8"ç", u8"ê", u8"ë", u8"è", u8"ï", u8"î",
    u8"ì", u8"Ä", u8"Å", u8"É", u8"æ", u8"Æ", u8"ô", u8"ö", u8"ò", u8"û", u8"ù", u8"ÿ", u8"Ö",
    u8"Ü", u8"¢", u8"£", u8"¥", u8"₧", u8"ƒ", u8"á", u8"í", u8"ó", u8"ú", u8"ñ", u8"Ñ", u8"ª",
    u8"º", u8"¿", u8"⌐", u8"¬", u8"½", u8"¼", u8"¡", u8"«", u8"»", u8"░", u8"▒", u8"▓", u8"│",
    u8"┤", u8"╡", u8"╢", u8"╖", u8"╕", u8"╣", u8"║", u8"╗", u8"╝", u8"╜", u8"╛", u8"┐", u8"└",
    u8"┴", u8"┬", u8"├", u8"─", u8"┼", u8"╞", u8"╟", u8"╚", u8"╔", u8"╩", u8"╦", u8"╠", u8"═",
    u8"╬", u8"╧", u8"╨", u8"╤", u8"╥", u8"╙", u8"╘", u8"╒", u8"╓", u8"╫", u8"╪", u8"┘", u8"┌",
    u8"█", u8"▄", u8"▌", u8"▐", u8"▀", u8"α", u8"ß", u8"Γ", u8"π", u8"Σ", u8"σ", u8"µ", u8"τ",
    u8"Φ", u8"Θ", u8"Ω", u8"δ", u8"∞", u8"φ", u8"ε", u8"∩", u8"≡", u8"±", u8"≥", u8"≤", u8"⌠",
    u8"⌡", u8"÷", u8"≈", u8"°", u8"∙", u8"·", u8"√", u8"ⁿ", u8"²", u8"■", u8" ",
};
inline constexpr std::u8string_view kCp437RightArrow = u8"►";  // 10h
inline constexpr std::u8string_view kCp437LeftArrow = u8"◄";   // 11h

// The UTF-8 form of one byte's glyph; empty for a byte that stands for itself.
constexpr std::u8string_view cp437_glyph(std::uint8_t byte) {
    if (byte >= 0x80) return kCp437UpperHalf[byte - 0x80];
    if (byte == 0x10) return kCp437RightArrow;
    if (byte == 0x11) return kCp437LeftArrow;
    return {};
}

// The code point of the UTF-8 sequence at `at` in `utf8` (of one to three bytes: the screens and
// the glyphs need no more), and `at` moved past it.
constexpr char32_t next_code_point(std::u8string_view utf8, std::size_t& at) {
    const auto b = static_cast<char32_t>(utf8[at]);
    const auto continuation = [&](std::size_t i) { return utf8[at + i] & 0x3Fu; };
    char32_t c = b;
    std::size_t length = 1;
    if (b >= 0xE0) {
        c = ((b & 0x0F) << 12) | (continuation(1) << 6) | continuation(2);
        length = 3;
    } else if (b >= 0xC0) {
        c = ((b & 0x1F) << 6) | continuation(1);
        length = 2;
    }
    at += length;
    return c;
}

// The code point each byte stands for: its glyph's, or the byte itself. Made once, so that a
// search for a code point compares numbers only (the screens are encoded at compile time, where
// every step counts).
inline constexpr auto kCp437CodePoints = [] {
    std::array<char32_t, 256> points{};
    for (unsigned byte = 0; byte < points.size(); ++byte) {
        const std::u8string_view glyph = cp437_glyph(static_cast<std::uint8_t>(byte));
        std::size_t at = 0;
        points[byte] = glyph.empty() ? char32_t{byte} : next_code_point(glyph, at);
    }
    return points;
}();

// The byte whose glyph is `c`: below 80h, c itself; nullopt for a code point that code page 437
// has no glyph for.
constexpr std::optional<std::uint8_t> cp437_byte(char32_t c) {
    if (c < 0x80) return static_cast<std::uint8_t>(c);
    for (unsigned byte = 0x10; byte < kCp437CodePoints.size(); ++byte)
        if (kCp437CodePoints[byte] == c) return static_cast<std::uint8_t>(byte);
    return std::nullopt;
}

}  // namespace kelpor::text
