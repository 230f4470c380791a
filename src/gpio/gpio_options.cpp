#include "gpio/gpio_options.h"

#include <algorithm>
#include <optional>

#include "device/port_device.h"
#include "text/number.h"

namespace kelpor::gpio {
namespace {

constexpr std::string_view kPrefix = "gpio:";
constexpr std::string_view kForm = "gpio:CHIP[,reset=L,sck=L,mosi=L,miso=L]";

[[noreturn]] void malformed(const std::string& why) { throw device::DeviceUsageError{why}; }

[[noreturn]] void bad_option(std::string_view option, std::string_view why) {
    malformed("GPIO option \"" + std::string(option) + "\": " + std::string(why));
}

std::string option_names() {
    std::string list;
    for (const CablePin& pin : kPins) {
        if (!list.empty()) list += ", ";
        list += std::string(pin.option) + "=L";
    }
    return list;
}

// `given` tells the pins named by the options before this one.
void apply_option(GpioOptions& options, std::string_view option,
                  std::array<bool, kPins.size()>& given) {
    const auto equals = option.find('=');
    const std::string_view name = option.substr(0, equals);
    const auto pin = std::find_if(kPins.begin(), kPins.end(),
                                  [&](const CablePin& p) { return p.option == name; });
    if (pin == kPins.end()) bad_option(option, "unknown option (" + option_names() + ")");
    const auto index = static_cast<std::size_t>(pin - kPins.begin());
    if (given[index]) bad_option(option, "\"" + std::string(name) + "\" is given more than once");
    given[index] = true;
    if (equals == std::string_view::npos) bad_option(option, "expects a line offset after \"=\"");
    const auto line = text::parse_number(option.substr(equals + 1));
    if (!line) bad_option(option, "expected a line offset (a decimal number)");
    if (*line > UINT32_MAX) bad_option(option, "out of range (at most 4294967295)");
    options.lines[index] = static_cast<std::uint32_t>(*line);
}

}  // namespace

GpioOptions parse_gpio_description(const std::string& description) {
    std::string_view rest = description;
    const auto comma = rest.find(',');
    GpioOptions options;
    if (rest.starts_with(kPrefix))
        options.chip = std::string(rest.substr(0, comma).substr(kPrefix.size()));
    if (options.chip.empty()) malformed("no GPIO chip named (" + std::string(kForm) + ")");
    for (std::size_t i = 0; i < kPins.size(); ++i) options.lines[i] = kPins[i].default_line;
    if (comma != std::string_view::npos) {
        std::string_view list = rest.substr(comma + 1);
        std::array<bool, kPins.size()> given{};
        for (;;) {
            const auto end = list.find(',');
            apply_option(options, list.substr(0, end), given);
            if (end == std::string_view::npos) break;
            list.remove_prefix(end + 1);
        }
    }
    for (std::size_t i = 0; i < kPins.size(); ++i)
        for (std::size_t j = i + 1; j < kPins.size(); ++j)
            if (options.lines[i] == options.lines[j])
                malformed("GPIO line " + std::to_string(options.lines[i]) + " cannot be both " +
                          std::string(kPins[i].name) + " and " + std::string(kPins[j].name));
    return options;
}

std::string gpio_option_list() {
    std::string list;
    for (const CablePin& pin : kPins) {
        const bool first = list.empty();
        list += std::string(first ? "" : ", ") + std::string(pin.option) + "=L (" +
                (first ? "default " : "") + std::to_string(pin.default_line) + ")";
    }
    return list;
}

}  // namespace kelpor::gpio
