// A terminal's speed as a number of baud, any number (termios2's BOTHER): 250000 has no Bxxx
// code. The kernel keeps every terminal's speeds as numbers too, so that the bench reads what
// a program set in either way. Kept apart from <termios.h>, whose struct termios the kernel's
// <asm/termbits.h> declares again.
#pragma once

#include <cstdint>

namespace kelpor::uno {

// The output speed of the terminal `fd`; 0 where it cannot be read.
std::uint32_t terminal_baud(int fd);

}  // namespace kelpor::uno
