// The Arduino device string, "arduino:PATH[,baud=N]": PATH the serial port of an Arduino
// running KELPOR's firmware or the ArduinoISP sketch (/dev/ttyACM0 for an Uno), N the line's
// speed, one of the speeds a serial port takes (kBauds). Unless given, the firmware's is
// 1,000,000 baud and the sketch's 19200 (its BAUDRATE).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kelpor::arduino {

inline constexpr std::uint32_t kSketchBaud = 19200;
inline constexpr std::uint32_t kFirmwareBaud = 1000000;

// The speeds baud= takes, slowest first.
std::span<const std::uint32_t> bauds();

struct ArduinoOptions {
    std::string path;
    std::optional<std::uint32_t> baud;  // baud=N

    std::uint32_t sketch_baud() const { return baud.value_or(kSketchBaud); }
    std::uint32_t firmware_baud() const { return baud.value_or(kFirmwareBaud); }
};

// Throws sys::UsageError for a malformed string, saying what is wrong.
ArduinoOptions parse_arduino_description(const std::string& description);

// "baud=N (...)", for the host's help.
std::string arduino_option_list();

}  // namespace kelpor::arduino
