// The chip's serial programming instructions: three bytes each, sent while RESET is high.
// None is acknowledged; only a read-back shows whether the chip took it.
//   read  code aaaaa001 / data 00aaa101, low address, data out
//   write code aaaaa010 / data 00aaa110, low address, data in
//   enable AC 53 00, chip erase AC 04 00, lock bits AC <lock byte> 00
#pragma once

#include <cstdint>

#include "base/run_state.h"

namespace kelpor::link {

void enter_programming_mode(Run& run);                // RESET high, long delay, programming enable
void release_port(Run& run);                          // all lines low, long delay
void read_memory_byte(Run& run);                      // address, mem_letter -> spi_in
void write_memory_byte(Run& run, std::uint8_t data);  // address, mem_letter
void send_chip_erase(Run& run);
void send_write_lock_bits(Run& run, std::uint8_t lock_byte);

}  // namespace kelpor::link
