#include "gpio/gpio_options.h"

#include <string>
#include <string_view>

#include "device/device_options.h"
#include "device/port_device.h"
#include "sys/usage_error.h"
#include "text/number.h"
#include "text/option_list.h"

namespace kelpor::gpio {
namespace {

constexpr std::string_view kPrefix = "gpio:";
constexpr std::string_view kForm = "gpio:CHIP[,reset=L,sck=L,mosi=L,miso=L]";

[[noreturn]] void malformed(const std::string& why) { throw sys::UsageError{why}; }

constexpr std::string_view kKind = "GPIO";
constexpr auto kNames = text::option_names(kPins, [](const CablePin& pin) {
    return text::OptionName{pin.option, "L"};
});

}  // namespace

GpioOptions parse_gpio_description(const std::string& description) {
    std::string_view rest = description;
    const auto comma = rest.find(',');
    GpioOptions options;
    if (rest.starts_with(kPrefix))
        options.chip = std::string(rest.substr(0, comma).substr(kPrefix.size()));
    if (options.chip.empty()) malformed("no GPIO chip named (" + std::string(kForm) + ")");
    for (std::size_t i = 0; i < kPins.size(); ++i) options.lines[i] = kPins[i].default_line;
    if (comma != std::string_view::npos)
        device::read_device_options(
            {kKind, "a line offset", kNames}, rest.substr(comma + 1),
            [&](const text::OptionItem& item) {
                const auto line = text::parse_number(item.value);
                if (!line)
                    device::refuse_option(kKind, item.item,
                                          "expected a line offset (a decimal number)");
                if (*line > UINT32_MAX)
                    device::refuse_option(kKind, item.item, "out of range (at most 4294967295)");
                options.lines[item.row] = static_cast<std::uint32_t>(*line);
            });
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
