// "arduino:PATH[,baud=N]": the Arduino on the serial port PATH, as the programmer whichever
// firmware it runs answers as. Opening the port resets a real Uno (its DTR), whose bootloader
// then runs for a second or so: each firmware is asked in turn until one answers, for up to the
// limit (10 s), each at its own rate: KELPOR's firmware a HELLO at its boot rate, 1,000,000 baud
// (kelpor_firmware.h), the stock ArduinoISP sketch a GET_SYNC at 19200 baud or N
// (arduino_device.h). The device of the one that answered is given, saying so to the user
// (its fit's notes); with the sketch, also how much faster KELPOR's firmware would be. Where
// neither answers, or a signal ends the wait, the device given refuses to raise RESET, saying
// why, so that the run ends there with exit code 8 and nothing sent to the chip.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "device/port_device.h"

namespace kelpor::arduino {

inline constexpr std::chrono::seconds kFindLimit{10};

// From the device string; a malformed one throws sys::UsageError, a port that cannot be had
// device::DeviceError.
std::unique_ptr<device::Device> open_arduino_device(const std::string& description,
                                                    std::chrono::seconds limit = kFindLimit);

}  // namespace kelpor::arduino
