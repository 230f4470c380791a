// One byte at a time over the cable, most significant bit first, SCK made in software.
// Entered and left with SCK low. Each bit begins with H of SCK low, so that every SCK phase,
// high or low, lasts at least H and one port access:
//   send:    per bit: H, MOSI set (write), SCK up (write, H), U, SCK down (write) - 24 writes
//   receive: per bit: H, SCK up (write, H), MISO read, SCK down (write) - 16 writes, 8 reads
#pragma once

#include "base/run_state.h"

namespace kelpor::link {

void spi_send_byte(Run& run);     // spi_out, which is left unchanged
void spi_receive_byte(Run& run);  // into spi_in; MOSI keeps its level

}  // namespace kelpor::link
