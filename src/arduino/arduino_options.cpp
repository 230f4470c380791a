/*
 * Turns an Arduino device string into an ArduinoOptions or refuses it with a message. The serial
 * port's path is cut out here, the options after the first comma go through
 * device::read_device_options() to set_baud(), and a speed is taken only if kBauds lists it.
 */
#include "arduino/arduino_options.h"

#include <algorithm>
#include <string_view>

#include "device/device_options.h"
#include "device/port_device.h"
#include "sys/usage_error.h"
#include "text/number.h"
#include "text/option_list.h"

namespace kelpor::arduino {
namespace {

constexpr std::string_view kPrefix = "arduino:";
constexpr std::string_view kForm = "arduino:PATH[,baud=N]";
constexpr std::string_view kKind = "Arduino";
constexpr text::OptionName kNames[] = {{"baud", "N"}};

// Kept in rising order, which bauds() promises and baud_list() shows.
constexpr std::uint32_t kBauds[] = {1200,   2400,   4800,   9600,   19200,  38400,  57600,
                                    115200, 230400, 250000, 460800, 500000, 1000000};

[[noreturn]] void malformed(const std::string& why) { throw sys::UsageError{why}; }

std::string baud_list() {
    std::string list;
    for (const std::uint32_t baud : kBauds)
        list += (list.empty() ? "" : ", ") + std::to_string(baud);
    return list;
}

void set_baud(ArduinoOptions& options, const text::OptionItem& item) {
    const auto baud = text::parse_number(item.value);
    if (!baud)
        device::refuse_option(kKind, item.item, "expected a speed in baud (a decimal number)");
    if (std::find(std::begin(kBauds), std::end(kBauds), *baud) == std::end(kBauds))
        device::refuse_option(kKind, item.item, "a serial port takes " + baud_list());
    // Only a listed speed gets here, 1000000 at most, so the cast loses nothing.
    options.baud = static_cast<std::uint32_t>(*baud);
}

}  // namespace

std::span<const std::uint32_t> bauds() { return kBauds; }

ArduinoOptions parse_arduino_description(const std::string& description) {
    std::string_view rest = description;
    const auto comma = rest.find(',');
    ArduinoOptions options;
    // Without the prefix the path stays empty and is refused below like a missing one. In
    // arduino:/dev/ttyACM0,baud=57600 the comma is at 20, so characters 8 to 19 are the path;
    // without a comma it runs to the end. A path cannot itself hold a comma.
    if (rest.starts_with(kPrefix))
        options.path = std::string(rest.substr(0, comma).substr(kPrefix.size()));
    if (options.path.empty()) malformed("no serial port named (" + std::string(kForm) + ")");
    if (comma == std::string_view::npos) return options;
    device::read_device_options({kKind, "a speed", kNames}, rest.substr(comma + 1),
                                [&](const text::OptionItem& item) { set_baud(options, item); });
    return options;
}

std::string arduino_option_list() {
    return "baud=N (default " + std::to_string(kFirmwareBaud) + " for KELPOR's firmware, " +
           std::to_string(kSketchBaud) + " for the sketch)";
}

}  // namespace kelpor::arduino
