#include "oracle.h"

#include <algorithm>
#include <string>

#include "fuzz_machine.h"
#include "run/messages.h"

namespace kelpor::fuzz {

std::uint16_t reference_crc16(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

std::optional<std::uint16_t> printed_crc(const test::RunRules& shown) {
    const std::string& console = shown.console();
    const std::size_t at = console.rfind(msg_crc_label);
    if (at == std::string::npos) return std::nullopt;
    const std::string digits = console.substr(at + msg_crc_label.size(), 4);
    if (digits.size() != 4 || digits.find_first_not_of(hex_digits) != std::string::npos)
        fail("the CRC label is not followed by four hex digits");
    const auto value = static_cast<std::uint16_t>(std::stoul(digits, nullptr, 16));
    return static_cast<std::uint16_t>((value >> 8) | (value << 8));  // printed low byte first
}

std::size_t count_char(const test::RunRules& shown, char c) {
    const std::string& chars = shown.plain_chars();
    return static_cast<std::size_t>(std::count(chars.begin(), chars.end(), c));
}

}  // namespace kelpor::fuzz
