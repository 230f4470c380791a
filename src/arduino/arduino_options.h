// The Arduino device string, "arduino:PATH[,baud=N]": PATH the serial port of an Arduino
// running the ArduinoISP sketch (/dev/ttyACM0 for an Uno), N the sketch's speed, 19200 baud
// (its BAUDRATE) unless given, one of the speeds a serial port takes (kBauds).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kelpor::arduino {

inline constexpr std::uint32_t kSketchBaud = 19200;

// The speeds baud= takes, slowest first.
std::span<const std::uint32_t> bauds();

struct ArduinoOptions {
    std::string path;
    std::uint32_t baud = kSketchBaud;
};

// Throws sys::UsageError for a malformed string, saying what is wrong.
ArduinoOptions parse_arduino_description(const std::string& description);

// "baud=N (default 19200)", for the host's help.
std::string arduino_option_list();

}  // namespace kelpor::arduino
