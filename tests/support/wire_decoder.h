// Reads instruction bytes back out of a log of data-register writes, as the chip would: MOSI
// sampled on each rising edge of SCK, most significant bit first.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "cable/pinout.h"

namespace kelpor::test {

inline std::vector<std::uint8_t> mosi_bytes(const std::vector<std::uint8_t>& writes,
                                            std::uint8_t previous = 0) {
    std::vector<std::uint8_t> bytes;
    unsigned value = 0;
    int bits = 0;
    for (std::uint8_t w : writes) {
        constexpr auto sck = cable::kCable.sck;
        if ((w & sck) && !(previous & sck)) {
            value = (value << 1) | ((w & cable::kCable.mosi) ? 1u : 0u);
            if (++bits == 8) {
                bytes.push_back(static_cast<std::uint8_t>(value));
                value = 0;
                bits = 0;
            }
        }
        previous = w;
    }
    return bytes;
}

// What the program sends an AT89S8252 from RESET's rise on, as MOSI carries it: first the
// AT89S51's and AT89S52's programming enable (AC 53 00, their answer clocked in with MOSI low)
// and a byte of zeros, two whole three-byte frames; then its own instructions.
inline std::vector<std::uint8_t> after_probe(std::initializer_list<std::uint8_t> instructions) {
    std::vector<std::uint8_t> bytes{0xAC, 0x53, 0x00, 0x00, 0x00, 0x00};
    bytes.insert(bytes.end(), instructions);
    return bytes;
}

}  // namespace kelpor::test
