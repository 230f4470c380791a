// One byte at a time over the cable, most significant bit first, SCK made in software.
// Entered and left with SCK low. Each bit begins with its low phase; with the calibrated
// delays (link/phases.h) every SCK phase, high or low, lasts at least H and one port access:
//   send:    per bit: H, MOSI set (write), SCK up (write, H), U, SCK down (write) - 24 writes
//   receive: per bit: H, SCK up (write, H), MISO read, SCK down (write) - 16 writes, 8 reads
// With a crystal named, the phases are the data sheet's instead (link/phases.h); the writes
// and reads are the same.
#pragma once

#include "run/run_state.h"

namespace kelpor::link {

void spi_send_byte(Run& run);     // spi_out, which is left unchanged
void spi_receive_byte(Run& run);  // into spi_in; MOSI keeps its level

}  // namespace kelpor::link
