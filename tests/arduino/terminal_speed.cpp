/*
 * Reads a terminal's numeric output speed straight from the kernel with TCGETS2.
 */
#include "terminal_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace kelpor::uno {

std::uint32_t terminal_baud(int fd) {
    termios2 line{};
    if (::ioctl(fd, TCGETS2, &line) != 0) return 0;
    return line.c_ospeed;
}

}  // namespace kelpor::uno
