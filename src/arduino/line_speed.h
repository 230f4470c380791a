// A serial port's speed as any number of baud (termios2's BOTHER), for the speeds that have no
// Bxxx code (250000). Kept apart from <termios.h>, whose struct termios the kernel's
// <asm/termbits.h> declares again.
#pragma once

#include <cstdint>

namespace kelpor::arduino {

// Both speeds of the terminal `fd` set to `baud`, its other settings kept; false (errno set)
// where the terminal refuses it.
bool set_line_speed(int fd, std::uint32_t baud);

}  // namespace kelpor::arduino
