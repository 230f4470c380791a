// A serial port as the Arduino device uses it: taken for this run alone (TIOCEXCL, and an
// flock() on the port, which root's open does not pass either), opened raw (8N1, no flow
// control, no echo, no modem lines touched) at a speed of any number of baud, which may change
// while it is open, bytes written whole, bytes read within a time limit. Opening a real Uno's port
// resets it (its DTR); a pseudo-terminal has no modem lines at all, and nothing here asks for them.
// A port another run or program has is refused before anything is changed on it. However the line
// goes (a run that ends, fails or is ended by a signal), the port is left with the modes and speed
// it was found with.
//
// Every failure throws device::DeviceError with the system's reason. A read that a signal cuts
// short throws device::Interrupted, unless it was asked to ride over signals (the release at
// the end of a run that a signal ends); a write always rides over them, so that a command never
// goes out in part.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "sys/posix.h"

namespace kelpor::arduino {

using Clock = std::chrono::steady_clock;

enum class Signals { end_the_wait, ride_over };

class SerialLine {
  public:
    // Throws device::DeviceError, saying what to check, when the port cannot be had.
    SerialLine(const std::string& path, std::uint32_t baud);

    void write(std::span<const std::uint8_t> bytes);
    // Up to `count` bytes into `into`, as many as come before `deadline`.
    std::size_t read(std::uint8_t* into, std::size_t count, Clock::time_point deadline,
                     Signals signals = Signals::end_the_wait);
    // The same, returning as soon as any have come: what had come when a signal cuts the wait
    // short is returned, and Interrupted thrown only where nothing had.
    std::size_t read_some(std::uint8_t* into, std::size_t count, Clock::time_point deadline,
                          Signals signals = Signals::end_the_wait);
    // What comes until the line has been quiet for `quiet`, dropped (at most for `limit`).
    void drain(std::chrono::milliseconds quiet, std::chrono::milliseconds limit,
               Signals signals = Signals::end_the_wait);

    // Once what was written has left (signals ridden over), both speeds at `baud`.
    void set_baud(std::uint32_t baud);
    std::uint32_t baud() const { return baud_; }
    const std::string& path() const { return path_; }

  private:
    // The port's descriptor; when it goes, the port gets back the settings it was found with
    // and its exclusive use, once taken, ends.
    struct Hold {
        Hold() = default;
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

        sys::Fd fd;
        bool exclusive = false;
        std::optional<termios> found;  // once taken
    };

    void take_exclusively();
    void set_speed(termios& line, std::uint32_t baud);
    int fd() const { return hold_.fd.get(); }

    std::string path_;
    std::uint32_t baud_ = 0;
    Hold hold_;
};

}  // namespace kelpor::arduino
