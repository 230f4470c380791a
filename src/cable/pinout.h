// The programming cable: which bit of the printer port carries which of the chip's pins. RESET,
// MOSI and SCK are driven through the data register, MISO comes back on the status register
// (ACK, pin 10). Every other data bit is always written as 0. The one description of the
// wiring: the link, the devices, the tests and the tools all take it from here. Pure data, the
// standard library only.
#pragma once

#include <cstdint>

namespace kelpor::cable {

struct Pinout {
    std::uint8_t reset;  // data register, connector pin 6 (D4)
    std::uint8_t mosi;   // data register, pin 7 (D5), to P1.5
    std::uint8_t sck;    // data register, pin 8 (D6), to P1.7
    std::uint8_t miso;   // status register, pin 10 (ACK), from P1.6

    // The data bits the cable uses; the program never sets any other.
    constexpr std::uint8_t driven() const { return static_cast<std::uint8_t>(reset | mosi | sck); }
};

inline constexpr Pinout kCable{0x10, 0x20, 0x40, 0x40};

}  // namespace kelpor::cable
