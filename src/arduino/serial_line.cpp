/*
 * Opens a serial port for one run, moves bytes over it under deadlines and puts its settings back
 * at the end. The constructor takes the port for itself before it changes anything, keeps the
 * settings it found in hold_, then makes the line raw at the speed asked. The port is
 * non-blocking, so reads and writes try the call first and wait in poll() only when nothing moves.
 * Failures leave as DeviceError; a signal ends a read with Interrupted where the caller asks for
 * that, while write() and set_baud() ride over signals.
 */
#include "arduino/serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include "arduino/line_speed.h"
#include "device/port_device.h"

namespace kelpor::arduino {
namespace {

// A port that takes no byte for this long has stopped.
constexpr std::chrono::seconds kWriteLimit{2};

struct Speed {
    std::uint32_t baud;
    speed_t code;
};

// A rate in this table is set by tcsetattr alone; one that is not, such as 250000, goes through
// set_line_speed.
constexpr Speed kSpeeds[] = {{1200, B1200},      {2400, B2400},     {4800, B4800},
                             {9600, B9600},      {19200, B19200},   {38400, B38400},
                             {57600, B57600},    {115200, B115200}, {230400, B230400},
                             {460800, B460800},  {500000, B500000}, {1000000, B1000000},
                             {2000000, B2000000}};

// The speed's Bxxx code; nullopt for a speed that has none, set as a number.
std::optional<speed_t> speed_code(std::uint32_t baud) {
    for (const Speed& s : kSpeeds)
        if (s.baud == baud) return s.code;
    return std::nullopt;
}

std::string open_failure(int error, const std::string& path) {
    std::string reason = "cannot open " + path + ": " + sys::errno_text(error);
    if (error == EACCES || error == EPERM)
        reason +=
            " (users of serial ports need to be in the dialout group: sudo adduser $USER "
            "dialout, then log in again)";
    if (error == EBUSY) return path + " is in use by another program";
    if (error == ENOENT)
        reason +=
            " (is the Arduino plugged in? An Uno shows as /dev/ttyACM0, a clone often as "
            "/dev/ttyUSB0)";
    return reason;
}

// Reads errno itself, so it must be called before another system call can change it.
[[noreturn]] void failed(const std::string& what) {
    throw device::DeviceError(what + ": " + sys::errno_text(errno));
}

// Rounded up, so that 0 means the deadline has come: 0.3 ms left gives 1, not a poll() that
// returns at once. The cap of 60000 only wakes a long wait early, and the callers' loops then wait
// again.
int milliseconds_until(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60000));
}

}  // namespace

// At once, without waiting for output to drain, which a port that stopped would never do: the
// release has had its answer by then, so nothing the run needs is still on its way out.
SerialLine::Hold::~Hold() {
    if (found) ::tcsetattr(fd.get(), TCSANOW, &*found);
    if (exclusive) ::ioctl(fd.get(), TIOCNXCL);
}

// Another kelpor, or any program that took the port so, has it: open() fails (EBUSY) where it
// set TIOCEXCL, except for root, whom the flock stops.
void SerialLine::take_exclusively() {
    if (::flock(fd(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            throw device::DeviceError(path_ + " is in use by another program");
        failed("locking " + path_);
    }
    if (::ioctl(fd(), TIOCEXCL) != 0) failed("taking " + path_ + " for this run alone");
    // Set only once both steps have worked, so that a port refused here does not have its
    // exclusive mark, perhaps another program's, cleared by ~Hold.
    hold_.exclusive = true;
}

SerialLine::SerialLine(const std::string& path, std::uint32_t baud) : path_(path) {
    // O_NONBLOCK also keeps open() from waiting for a carrier, and O_NOCTTY keeps the port from
    // becoming the process's controlling terminal.
    hold_.fd = sys::Fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd() < 0) throw device::DeviceError(open_failure(errno, path));
    termios line{};
    if (::tcgetattr(fd(), &line) != 0) {
        if (errno == ENOTTY) throw device::DeviceError(path + " is not a serial port");
        failed("reading " + path + "'s settings");
    }
    take_exclusively();
    // Kept before cfmakeraw alters the copy. From here on a throw restores them, since hold_ is
    // already built and is destroyed even when the constructor fails.
    hold_.found = line;
    ::cfmakeraw(&line);
    line.c_cflag |= CLOCAL | CREAD;
    line.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSTOPB);
    // With O_NONBLOCK: a read with nothing there fails with EAGAIN, one of a port that hung up
    // returns 0.
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    // The raw settings above reach the port only here, in the same tcsetattr as the speed.
    set_speed(line, baud);
    // What came before the run is none of its answers.
    ::tcflush(fd(), TCIOFLUSH);
}

void SerialLine::set_speed(termios& line, std::uint32_t baud) {
    // B38400 only stands in for a speed without a code: for 250000, tcsetattr applies the other
    // settings at 38400, then set_line_speed puts in the number. The other way round, tcsetattr
    // would overwrite it. baud_ changes only when every step has worked.
    const speed_t speed = speed_code(baud).value_or(B38400);
    if (::cfsetispeed(&line, speed) != 0 || ::cfsetospeed(&line, speed) != 0 ||
        ::tcsetattr(fd(), TCSANOW, &line) != 0 ||
        (!speed_code(baud) && !set_line_speed(fd(), baud)))
        failed("setting " + path_ + " to " + std::to_string(baud) + " baud");
    baud_ = baud;
}

void SerialLine::set_baud(std::uint32_t baud) {
    // Bytes already written must leave at the old speed, or the far end could not read them.
    while (::tcdrain(fd()) != 0)
        if (errno != EINTR) failed("waiting for " + path_ + " to send");
    termios line{};
    if (::tcgetattr(fd(), &line) != 0) failed("reading " + path_ + "'s settings");
    set_speed(line, baud);
}

void SerialLine::write(std::span<const std::uint8_t> bytes) {
    const Clock::time_point deadline = Clock::now() + kWriteLimit;
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd(), bytes.data(), bytes.size());
        if (put > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(put));
            continue;
        }
        if (put < 0 && errno != EAGAIN && errno != EINTR) failed("writing to " + path_);
        // Looked at only when the port took nothing, so a write whose calls all take bytes is not
        // cut off.
        if (Clock::now() >= deadline)
            throw device::DeviceError(path_ + " takes no more bytes (the Arduino has stopped?)");
        pollfd ready{fd(), POLLOUT, 0};
        ::poll(&ready, 1, milliseconds_until(deadline));
    }
}

// Waits for all `count` bytes and returns fewer only at the deadline: 10 of 64 come, and 10 is
// returned. The port is read before the clock is looked at, so bytes already there are taken even
// when the deadline has passed.
std::size_t SerialLine::read(std::uint8_t* into, std::size_t count, Clock::time_point deadline,
                             Signals signals) {
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(fd(), into + got, count - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) throw device::DeviceError(path_ + " hung up (the Arduino unplugged?)");
        if (errno != EAGAIN && errno != EINTR) failed("reading from " + path_);
        if (errno == EINTR && signals == Signals::end_the_wait) throw device::Interrupted();
        const int wait = milliseconds_until(deadline);
        if (wait == 0) break;
        pollfd ready{fd(), POLLIN, 0};
        if (::poll(&ready, 1, wait) < 0 && errno == EINTR && signals == Signals::end_the_wait)
            throw device::Interrupted();
    }
    return got;
}

// Returns with the first bytes that come, however few; 0 means the deadline passed. `count` must
// be above 0, since a read of no bytes returns 0, which is taken here for a hang-up.
std::size_t SerialLine::read_some(std::uint8_t* into, std::size_t count, Clock::time_point deadline,
                                  Signals signals) {
    for (;;) {
        const ssize_t n = ::read(fd(), into, count);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n == 0) throw device::DeviceError(path_ + " hung up (the Arduino unplugged?)");
        if (errno != EAGAIN && errno != EINTR) failed("reading from " + path_);
        if (errno == EINTR && signals == Signals::end_the_wait) throw device::Interrupted();
        const int wait = milliseconds_until(deadline);
        if (wait == 0) return 0;
        pollfd ready{fd(), POLLIN, 0};
        if (::poll(&ready, 1, wait) < 0 && errno == EINTR && signals == Signals::end_the_wait)
            throw device::Interrupted();
    }
}

// Ends at the first window of `quiet` that brings nothing, or at `limit`. With `quiet` at 50 ms
// and 10 bytes waiting, the first read returns them after 50 ms and the second returns 0 at about
// 100 ms.
void SerialLine::drain(std::chrono::milliseconds quiet, std::chrono::milliseconds limit,
                       Signals signals) {
    const Clock::time_point end = Clock::now() + limit;
    std::array<std::uint8_t, 64> dropped{};
    while (Clock::now() < end && read(dropped.data(), dropped.size(),
                                      std::min(end, Clock::now() + quiet), signals) != 0) {
    }
}

}  // namespace kelpor::arduino
