#include "stand_in_pty.h"

#include <fcntl.h>
#include <termios.h>

#include <array>
#include <cstdlib>
#include <stdexcept>

namespace kelpor::test {

StandInPty::StandInPty(const char* who) : master(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK)) {
    std::array<char, 64> name{};
    if (master.get() < 0 || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0 ||
        ::ptsname_r(master.get(), name.data(), name.size()) != 0)
        throw std::runtime_error(std::string("no pseudo-terminal for ") + who);
    path = name.data();
    termios raw{};
    ::tcgetattr(master.get(), &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(master.get(), TCSANOW, &raw);
    slave = sys::Fd(::open(path.c_str(), O_RDWR | O_NOCTTY));
}

}  // namespace kelpor::test
