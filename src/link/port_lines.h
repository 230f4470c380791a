// The cable's lines. RESET, MOSI and SCK are bits of the data register, always written through
// port_shadow; MISO is bit 6 of the status register. Bits 0-3 and 7 are always written as 0 and
// the data register is never read back.
#pragma once

#include <cstdint>

#include "front/run_state.h"

namespace kelpor::link {

inline constexpr std::uint8_t kReset = 0x10;
inline constexpr std::uint8_t kMosi = 0x20;
inline constexpr std::uint8_t kSck = 0x40;
inline constexpr std::uint8_t kMiso = 0x40;  // in the status register

void write_shadow(Run& run);  // port_shadow to the data register
void sck_high(Run& run);      // SCK up, write, H
void sck_low(Run& run);       // SCK down, write
bool miso_is_high(Run& run);  // one status read

}  // namespace kelpor::link
