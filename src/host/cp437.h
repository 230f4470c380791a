// Code page 437 to UTF-8, for terminals of today. Bytes from 80h up become their glyphs; so do
// 10h and 11h, which the screens use as arrows. Every other byte passes unchanged.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelpor::host {

// The UTF-8 form of one console byte; empty for a byte that passes unchanged.
std::u8string_view cp437_to_utf8(std::uint8_t byte);

}  // namespace kelpor::host
