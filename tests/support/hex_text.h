// Intel HEX text made record by record, for the tests and the bench: written here rather than
// by the codec under test, and with the addresses in either order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kelpor::test {

// One record: ':', byte count, offset, type, data, checksum, LF.
inline std::string hex_record(std::uint8_t type, std::uint16_t offset,
                              std::span<const std::uint8_t> data) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string line = ":";
    std::uint8_t sum = 0;
    const auto put = [&](std::uint8_t byte) {
        sum = static_cast<std::uint8_t>(sum + byte);
        line += kDigits[byte >> 4];
        line += kDigits[byte & 0x0F];
    };
    put(static_cast<std::uint8_t>(data.size()));
    put(static_cast<std::uint8_t>(offset >> 8));
    put(static_cast<std::uint8_t>(offset & 0xFF));
    put(type);
    for (const std::uint8_t byte : data) put(byte);
    put(static_cast<std::uint8_t>(0x100 - sum));
    return line + '\n';
}

// What a counting image holds at an address: its low byte and its third byte mixed, so that
// no two 64 KB segments are alike.
inline std::uint8_t counting_byte(std::uint64_t address) {
    return static_cast<std::uint8_t>(address ^ address >> 16);
}

enum class Order { Ascending, Descending };

// The counting image from address 0 in `records` data records of 16 bytes, lowest or highest
// address first, each after the extended linear address record of its 64 KB segment, then
// the end-of-file record. Where `wrap` (a multiple of 16) is not 0, the addresses go round
// below it, so that the text grows and the image stays within a memory of that size.
inline std::string counting_hex(std::size_t records, Order order, std::uint64_t wrap = 0) {
    std::string text;
    text.reserve(records * 44 + records / 4096 * 16 + 16);
    std::uint64_t segment = UINT64_MAX;
    for (std::size_t n = 0; n < records; ++n) {
        std::uint64_t address = 16 * (order == Order::Ascending ? n : records - 1 - n);
        if (wrap != 0) address %= wrap;
        if (address >> 16 != segment) {
            segment = address >> 16;
            const std::uint8_t upper[] = {static_cast<std::uint8_t>(segment >> 8),
                                          static_cast<std::uint8_t>(segment & 0xFF)};
            text += hex_record(0x04, 0, upper);
        }
        std::uint8_t data[16];
        for (std::size_t i = 0; i < 16; ++i) data[i] = counting_byte(address + i);
        text += hex_record(0x00, static_cast<std::uint16_t>(address & 0xFFFF), data);
    }
    return text + hex_record(0x01, 0, {});
}

}  // namespace kelpor::test
