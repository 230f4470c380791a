#include "arduino/arduino_options.h"

#include <algorithm>
#include <string_view>

#include "device/port_device.h"
#include "text/number.h"

namespace kelpor::arduino {
namespace {

constexpr std::string_view kPrefix = "arduino:";
constexpr std::string_view kForm = "arduino:PATH[,baud=N]";
constexpr std::string_view kBaud = "baud=";

constexpr std::uint32_t kBauds[] = {1200,  2400,   4800,   9600,   19200,  38400,
                                    57600, 115200, 230400, 460800, 500000, 1000000};

[[noreturn]] void malformed(const std::string& why) { throw device::DeviceUsageError{why}; }

[[noreturn]] void bad_option(std::string_view option, std::string_view why) {
    malformed("Arduino option \"" + std::string(option) + "\": " + std::string(why));
}

std::string baud_list() {
    std::string list;
    for (const std::uint32_t baud : kBauds)
        list += (list.empty() ? "" : ", ") + std::to_string(baud);
    return list;
}

void apply_option(ArduinoOptions& options, std::string_view option, bool& baud_given) {
    if (!option.starts_with(kBaud)) {
        if (option == "baud") bad_option(option, "expects a speed after \"=\"");
        bad_option(option, "unknown option (baud=N)");
    }
    if (baud_given) bad_option(option, "\"baud\" is given more than once");
    baud_given = true;
    const auto baud = text::parse_number(option.substr(kBaud.size()));
    if (!baud) bad_option(option, "expected a speed in baud (a decimal number)");
    if (std::find(std::begin(kBauds), std::end(kBauds), *baud) == std::end(kBauds))
        bad_option(option, "a serial port takes " + baud_list());
    options.baud = static_cast<std::uint32_t>(*baud);
}

}  // namespace

std::span<const std::uint32_t> bauds() { return kBauds; }

ArduinoOptions parse_arduino_description(const std::string& description) {
    std::string_view rest = description;
    const auto comma = rest.find(',');
    ArduinoOptions options;
    if (rest.starts_with(kPrefix))
        options.path = std::string(rest.substr(0, comma).substr(kPrefix.size()));
    if (options.path.empty()) malformed("no serial port named (" + std::string(kForm) + ")");
    if (comma == std::string_view::npos) return options;
    std::string_view list = rest.substr(comma + 1);
    bool baud_given = false;
    for (;;) {
        const auto end = list.find(',');
        apply_option(options, list.substr(0, end), baud_given);
        if (end == std::string_view::npos) return options;
        list.remove_prefix(end + 1);
    }
}

std::string arduino_option_list() {
    return "baud=N (default " + std::to_string(kSketchBaud) + ", the sketch's)";
}

}  // namespace kelpor::arduino
