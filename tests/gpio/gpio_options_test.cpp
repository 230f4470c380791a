// The GPIO device string: the chip, the lines with their defaults, and the exact reason a
// malformed one is rejected.
#include "gpio/gpio_options.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "device/port_device.h"
#include "sys/usage_error.h"

namespace kelpor::test {
namespace {

struct ParsedCase {
    std::string description;
    std::string chip;
    std::array<std::uint32_t, 4> lines;  // RESET, SCK, MOSI, MISO
};

TEST(GpioOptions, ChipAndLinesWithTheRaspberryPiDefaults) {
    const ParsedCase kCases[] = {
        {"gpio:/dev/gpiochip0", "/dev/gpiochip0", {25, 11, 10, 9}},
        {"gpio:pinctrl-bcm2711", "pinctrl-bcm2711", {25, 11, 10, 9}},
        {"gpio:/dev/gpiochip4,reset=5", "/dev/gpiochip4", {5, 11, 10, 9}},
        {"gpio:x,miso=0,mosi=1,sck=2,reset=3", "x", {3, 2, 1, 0}},
        {"gpio:x,reset=4294967295", "x", {4294967295u, 11, 10, 9}},
    };
    for (const ParsedCase& c : kCases) {
        const gpio::GpioOptions options = gpio::parse_gpio_description(c.description);
        EXPECT_EQ(options.chip, c.chip) << c.description;
        EXPECT_EQ(options.lines, c.lines) << c.description;
    }
}

TEST(GpioOptions, AMalformedStringIsAUsageError) {
    const std::string kForm = "(gpio:CHIP[,reset=L,sck=L,mosi=L,miso=L])";
    const std::string kNames = "(reset=L, sck=L, mosi=L, miso=L)";
    const std::pair<std::string, std::string> kCases[] = {
        {"gpio", "no GPIO chip named " + kForm},
        {"gpio:", "no GPIO chip named " + kForm},
        {"gpio,reset=1", "no GPIO chip named " + kForm},
        {"gpio:,reset=1", "no GPIO chip named " + kForm},
        {"gpio:x,sck", "GPIO option \"sck\": expects a line offset after \"=\""},
        {"gpio:x,sck=", "GPIO option \"sck=\": expected a line offset (a decimal number)"},
        {"gpio:x,mosi=0x10",
         "GPIO option \"mosi=0x10\": expected a line offset (a decimal number)"},
        {"gpio:x,miso=-1", "GPIO option \"miso=-1\": expected a line offset (a decimal number)"},
        {"gpio:x,reset=4294967296",
         "GPIO option \"reset=4294967296\": out of range (at most 4294967295)"},
        {"gpio:x,sck=4,sck=12", "GPIO option \"sck=12\": \"sck\" is given more than once"},
        {"gpio:x,sck=4,sck", "GPIO option \"sck\": expects a line offset after \"=\""},
        {"gpio:x,reset=1,miso=2,reset=1",
         "GPIO option \"reset=1\": \"reset\" is given more than once"},
        {"gpio:x,RESET=1", "GPIO option \"RESET=1\": unknown option " + kNames},
        {"gpio:x,sck=1,", "GPIO option \"\": unknown option " + kNames},
        {"gpio:x,cs=8", "GPIO option \"cs=8\": unknown option " + kNames},
        {"gpio:x,reset=10", "GPIO line 10 cannot be both RESET and MOSI"},
        {"gpio:x,sck=9", "GPIO line 9 cannot be both SCK and MISO"},
    };
    for (const auto& [description, reason] : kCases) {
        try {
            gpio::parse_gpio_description(description);
            ADD_FAILURE() << description << " was taken";
        } catch (const sys::UsageError& e) {
            EXPECT_EQ(std::string(e.what()), reason) << description;
        }
    }
}

}  // namespace
}  // namespace kelpor::test
