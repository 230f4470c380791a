/*
 * Gives a terminal a speed by number: its kernel settings are read, the speed alone changed, and
 * the whole written back.
 */
#include "arduino/line_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace kelpor::arduino {

bool set_line_speed(int fd, std::uint32_t baud) {
    termios2 line{};
    if (::ioctl(fd, TCGETS2, &line) != 0) return false;
    // BOTHER is a value within the CBAUD bits, so the old code must go first.
    line.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    line.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    line.c_ispeed = baud;
    line.c_ospeed = baud;
    return ::ioctl(fd, TCSETS2, &line) == 0;
}

}  // namespace kelpor::arduino
