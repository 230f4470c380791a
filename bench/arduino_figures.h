// The Arduino as the programmer, through the Arduino test's rig: the stock ArduinoISP sketch
// (built by tests/arduino/prepare-sketch.sh) on the Uno bench (uno_bench, a simulated Uno in
// real time) in front of a simulated AT89S52, and the real kelpor driving it over the bench's
// serial port (--lpt1=arduino:PTY), timed from start to exit: programming and verifying an
// image, then reading the whole flash. Where the rig cannot be had (no libsimavr-dev when the
// build was configured, a package prepare-sketch.sh names missing), the table says so instead.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace kelpor::bench {

// At 19200 baud each UNIVERSAL command is six bytes in: 3.125 ms of the serial line.
inline constexpr double kLineUsPerInstruction = 6 * 10 * 1e6 / 19200;
// Targets: 1.2 x the line's time, two instructions a byte programmed and verified, one read.
inline constexpr double kArduinoTarget = 1.2;

void print_arduino(int number, std::span<const std::uint8_t> image,
                   const std::filesystem::path& dir);

}  // namespace kelpor::bench
