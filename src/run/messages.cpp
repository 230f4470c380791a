#include "run/messages.h"

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "run/screens.h"
#include "text/cp437.h"

namespace kelpor {
namespace {

// A glyph without a byte stops the build: the screens are encoded at compile time.
constexpr char cp437_of(char32_t c) {
    const auto byte = text::cp437_byte(c);
    if (!byte) throw std::logic_error("screen glyph without a code page 437 byte");
    return static_cast<char>(*byte);
}

// Calls `emit` with each byte of the screen: CR LF, then each row (its UTF-8 decoded) followed
// by CR LF, then the tail.
template <typename Emit>
constexpr void encode(std::span<const std::u8string_view> rows, std::string_view tail, Emit emit) {
    emit('\r');
    emit('\n');
    for (std::u8string_view row : rows) {
        for (std::size_t i = 0; i < row.size();) emit(cp437_of(text::next_code_point(row, i)));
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
