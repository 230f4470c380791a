// The GPIO device string, "gpio:CHIP[,reset=L,sck=L,mosi=L,miso=L]": CHIP a GPIO character
// device (/dev/gpiochipN) or a chip's label, L the offset of a line on it, each pin named at
// most once. The cable's four pins are listed once, in kPins, with the register bit each stands
// for (cable::kCable) and the line it takes by default: the Raspberry Pi header's SPI0 pins
// and GPIO 25 for RESET.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "cable/pinout.h"

namespace kelpor::gpio {

struct CablePin {
    std::string_view option;           // as in the device string: "reset"
    std::string_view name;             // as in messages: "RESET"
    std::uint8_t cable::Pinout::*bit;  // its bit of the data register, or for MISO the status
    std::uint32_t default_line;
    bool output;
};

// In the order of the line request: the lines of the request are these pins' lines.
inline constexpr std::array<CablePin, 4> kPins{{
    {"reset", "RESET", &cable::Pinout::reset, 25, true},
    {"sck", "SCK", &cable::Pinout::sck, 11, true},
    {"mosi", "MOSI", &cable::Pinout::mosi, 10, true},
    {"miso", "MISO", &cable::Pinout::miso, 9, false},
}};

struct GpioOptions {
    std::string chip;                      // a path when it begins with '/', else a label
    std::array<std::uint32_t, 4> lines{};  // the line of each of kPins
};

// Throws sys::UsageError for a malformed string, saying what is wrong.
GpioOptions parse_gpio_description(const std::string& description);

// "reset=L (default 25), sck=L (11), ...", for the host's help.
std::string gpio_option_list();

}  // namespace kelpor::gpio
