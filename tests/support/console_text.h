// Expected console texts built from the catalogue, for the operation tests.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/messages.h"
#include "ops/crc16.h"

namespace kelpor::test {

// A recognisable image: byte i is i * step + 1 (mod 256).
inline std::vector<std::uint8_t> pattern(std::size_t size, unsigned step = 31) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * step + 1);
    return bytes;
}

// The operation header for LPT1 at 0378.
inline std::string header(std::string_view file, std::string_view direction, char mem) {
    return std::string(msg_banner) + "0378" + std::string(msg_file_label) + std::string(file) +
           std::string(direction) + std::string(mem == 'F' ? msg_mem_flash : msg_mem_eeprom) +
           "\r\n";
}

inline std::string crc_line(const std::vector<std::uint8_t>& bytes) {
    const std::uint16_t crc = ops::crc16_arc(bytes);
    char digits[5];
    std::snprintf(digits, sizeof digits, "%02X%02X", crc & 0xFF, crc >> 8);
    return std::string(msg_crc_label) + digits + "\r\n";
}

}  // namespace kelpor::test
