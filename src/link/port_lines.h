// The cable's lines (device/pinout.h). RESET, MOSI and SCK are bits of the data register,
// always written through port_shadow; MISO is a bit of the status register. Every other data
// bit is always written as 0 and the data register is never read back.
#pragma once

#include <cstdint>

#include "base/run_state.h"
#include "device/pinout.h"

namespace kelpor::link {

inline constexpr std::uint8_t kReset = device::kCable.reset;
inline constexpr std::uint8_t kMosi = device::kCable.mosi;
inline constexpr std::uint8_t kSck = device::kCable.sck;
inline constexpr std::uint8_t kMiso = device::kCable.miso;  // in the status register

void write_shadow(Run& run);  // port_shadow to the data register
void sck_high(Run& run);      // SCK up, write, H
void sck_low(Run& run);       // SCK down, write
bool miso_is_high(Run& run);  // one status read

}  // namespace kelpor::link
