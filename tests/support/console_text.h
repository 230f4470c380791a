// Expected console texts built from the catalogue, for the operation tests (and, through
// images.h, the patterned images they are about).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/messages.h"
#include "images.h"
#include "ops/crc16.h"

namespace kelpor::test {

// The operation header for LPT1 at 0378.
inline std::string header(std::string_view file, std::string_view direction, char mem) {
    return std::string(msg_banner) + "0378" + std::string(msg_file_label) + std::string(file) +
           std::string(direction) + std::string(mem == 'F' ? msg_mem_flash : msg_mem_eeprom) +
           "\r\n";
}

// What an absent port shows: its message, then the help screen.
inline std::string absent_port_screen() {
    return std::string(msg_port_not_available) + std::string(msg_help_screen);
}

inline std::string crc_line(const std::vector<std::uint8_t>& bytes) {
    const std::uint16_t crc = ops::crc16_arc(bytes);
    char digits[5];
    std::snprintf(digits, sizeof digits, "%02X%02X", crc & 0xFF, crc >> 8);
    return std::string(msg_crc_label) + digits + "\r\n";
}

}  // namespace kelpor::test
