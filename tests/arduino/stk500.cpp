/*
 * Speaks the protocol in strict turns: a command's bytes go out through send(), then receive()
 * gathers the answer until its count or a deadline is reached. Answers carry no sequence number,
 * so a stray byte would shift those after it; sync() clears the line and should succeed before
 * other commands. Failures to open, set up or write are recorded as test failures, while a wrong
 * or late answer comes back as false or nullopt.
 */
#include "stk500.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace kelpor::test {
namespace {

using Clock = std::chrono::steady_clock;

using arduino::kEnterProgmode, arduino::kGetSync, arduino::kLeaveProgmode, arduino::kUniversal;

}  // namespace

Stk500::Stk500(const std::string& port, speed_t speed)
    : fd_(::open(port.c_str(), O_RDWR | O_NOCTTY)) {
    if (fd_.get() < 0) {
        ADD_FAILURE() << "cannot open " << port << ": " << sys::errno_text(errno);
        return;
    }
    termios line{};
    ::tcgetattr(fd_.get(), &line);
    ::cfmakeraw(&line);
    // CLOCAL ignores the modem control lines, and without CREAD nothing would be received.
    line.c_cflag |= CLOCAL | CREAD;
    ::cfsetspeed(&line, speed);
    if (::tcsetattr(fd_.get(), TCSANOW, &line) != 0)
        ADD_FAILURE() << "cannot set " << port << "'s speed: " << sys::errno_text(errno);
}

// Each GET_SYNC goes out on a quiet line: an answer still coming (of a command whose bytes
// were lost) would otherwise put every later answer a byte behind.
bool Stk500::sync(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    constexpr std::array<std::uint8_t, 2> kSync{kGetSync, kCrcEop};
    while (Clock::now() < deadline) {
        drain();
        send(kSync);
        // A silent try takes about 230 ms, 200 here and 30 in drain(), so a limit of 1 s starts
        // about five, and the last may end past it.
        if (receive(2, std::chrono::milliseconds(200)) == std::vector<std::uint8_t>{kInsync, kOk}) {
            drain();
            return true;
        }
    }
    return false;
}

bool Stk500::set_device(std::uint8_t device_code, std::uint32_t flash_size) {
    return empty_reply(arduino::set_device_command(device_code, flash_size));
}

bool Stk500::enter_progmode() { return empty_reply({kEnterProgmode, kCrcEop}); }

bool Stk500::leave_progmode() { return empty_reply({kLeaveProgmode, kCrcEop}); }

std::optional<std::uint8_t> Stk500::universal(const InstructionBytes& instruction) {
    send(universal_command(instruction));
    const std::vector<std::uint8_t> answer = receive(3);
    // The size is tested first, since after a timeout the indexes would run past the end.
    if (answer.size() != 3 || answer[0] != kInsync || answer[2] != kOk) return std::nullopt;
    return answer[1];
}

std::vector<std::uint8_t> Stk500::universal_command(const InstructionBytes& instruction) {
    return {kUniversal, instruction[0], instruction[1], instruction[2], instruction[3], kCrcEop};
}

bool Stk500::empty_reply(std::vector<std::uint8_t> command) {
    send(command);
    // Vector equality compares lengths too, so an answer cut short by the time limit gives false.
    return receive(2) == std::vector<std::uint8_t>{kInsync, kOk};
}

void Stk500::send(std::span<const std::uint8_t> bytes) {
    if (sys::write_fully(fd_.get(), bytes.data(), bytes.size()) != bytes.size())
        ADD_FAILURE() << "cannot write to the port: " << sys::errno_text(errno);
}

std::vector<std::uint8_t> Stk500::receive(std::size_t count, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    std::vector<std::uint8_t> bytes(count);
    std::size_t got = 0;
    while (got < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() < 0) break;
        pollfd ready{fd_.get(), POLLIN, 0};
        // The cast cuts to whole milliseconds, so 0.4 ms left becomes 0; the added 1 makes poll()
        // wait instead of spinning. A timeout or an interrupting signal goes back to the deadline
        // check.
        if (::poll(&ready, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
        const ssize_t n = ::read(fd_.get(), bytes.data() + got, count - got);
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

void Stk500::drain() {
    while (!receive(64, std::chrono::milliseconds(30)).empty()) {
    }
}

}  // namespace kelpor::test
