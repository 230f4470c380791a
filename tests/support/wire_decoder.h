// Reads instruction bytes back out of a log of data-register writes, as the chip would: MOSI
// sampled on each rising edge of SCK, most significant bit first.
#pragma once

#include <cstdint>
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

}  // namespace kelpor::test
