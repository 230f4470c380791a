// The cable's lines (cable/pinout.h). RESET, MOSI and SCK are bits of the data register,
// always written through port_shadow; MISO is a bit of the status register. Every other data
// bit is always written as 0 and the data register is never read back.
#pragma once

#include <cstdint>

#include "cable/pinout.h"
#include "run/run_state.h"

namespace kelpor::link {

inline constexpr std::uint8_t kReset = cable::kCable.reset;
inline constexpr std::uint8_t kMosi = cable::kCable.mosi;
inline constexpr std::uint8_t kSck = cable::kCable.sck;
inline constexpr std::uint8_t kMiso = cable::kCable.miso;  // in the status register

void write_shadow(Run& run);  // port_shadow to the data register
void raise_sck(Run& run);     // SCK up, write
void sck_high(Run& run);      // SCK up, write, H
void sck_low(Run& run);       // SCK down, write
bool miso_is_high(Run& run);  // one status read

}  // namespace kelpor::link
