// The Arduino as the programmer, through the Arduino test's rig: KELPOR's own firmware (as the
// build made it) and the stock ArduinoISP sketch (built by tests/arduino/prepare-sketch.sh),
// each on the Uno bench (uno_bench, a simulated Uno in real time) in front of a simulated chip
// on a 12 MHz crystal, and the real kelpor driving it over the bench's serial port
// (--lpt1=arduino:PTY), each run timed from start to exit: an AT89S52's 8 KB read (with
// --xtal=12MHz and with the default timing) and programmed and verified, an AT89S8252's read and
// programmed and verified, and its EEPROM's 2 KB. Where a rig cannot be had (no libsimavr-dev
// when the build was configured, no avr-gcc, a package prepare-sketch.sh names missing), the
// table says so instead; the sketch takes no AT89S8252, and its rows say that.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace kelpor::bench {

void print_arduino(int number, std::span<const std::uint8_t> image,
                   const std::filesystem::path& dir);

}  // namespace kelpor::bench
