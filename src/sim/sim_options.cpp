#include "sim/sim_options.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "device/device_options.h"
#include "device/port_device.h"
#include "sys/usage_error.h"
#include "text/hex.h"
#include "text/number.h"
#include "text/option_list.h"

namespace kelpor::sim {
namespace {

// In hex, as every address the program shows: 0123, 123h or 0x123.
std::optional<std::uint64_t> parse_address(std::string_view value) {
    if (value.starts_with("0x") || value.starts_with("0X"))
        return text::parse_number(value.substr(2), 16);
    if (value.ends_with('h') || value.ends_with('H'))
        return text::parse_number(value.substr(0, value.size() - 1), 16);
    return text::parse_number(value, 16);
}

constexpr std::string_view kKind = "simulated chip";

[[noreturn]] void bad_option(std::string_view option, const std::string& why) {
    device::refuse_option(kKind, option, why);
}

std::uint32_t microseconds(std::string_view option, std::string_view value, std::uint64_t scale) {
    const auto n = text::parse_number(value);
    if (!n) bad_option(option, "expected a decimal number");
    if (*n * scale > UINT32_MAX)
        bad_option(option, "out of range (at most " + std::to_string(UINT32_MAX / scale) + ")");
    return static_cast<std::uint32_t>(*n * scale);
}

void set_nochip(SimOptions& o, std::string_view, std::string_view) { o.config.nochip = true; }

void set_stuck(SimOptions& o, std::string_view option, std::string_view value) {
    const auto address = parse_address(value);
    if (!address || *address >= largest_code_size())
        bad_option(option, "expected a code address in hex below " +
                               text::hex_h(largest_code_size(), 4) + " (0123, 123h or 0x123)");
    o.config.stuck = static_cast<std::uint16_t>(*address);
}

void set_write_us(SimOptions& o, std::string_view option, std::string_view value) {
    o.config.write_us = microseconds(option, value, 1);
}

void set_erase_ms(SimOptions& o, std::string_view option, std::string_view value) {
    o.config.erase_us = microseconds(option, value, 1000);
}

void set_io_us(SimOptions& o, std::string_view option, std::string_view value) {
    o.config.io_us = microseconds(option, value, 1);
}

void set_xtal(SimOptions& o, std::string_view option, std::string_view value) {
    const auto hz = text::parse_frequency(value);
    if (!hz) bad_option(option, "expected a frequency (12MHz, 11.0592MHz or 24000000)");
    if (*hz > UINT32_MAX) bad_option(option, "out of range");
    o.config.xtal_hz = static_cast<std::uint32_t>(*hz);
}

void set_vcd(SimOptions& o, std::string_view option, std::string_view value) {
    if (value.empty()) bad_option(option, "expected a file path");
    o.vcd_path = std::string(value);
}

void set_log(SimOptions& o, std::string_view option, std::string_view value) {
    if (value.empty()) bad_option(option, "expected a file path");
    o.log_path = std::string(value);
}

void set_part(SimOptions& o, std::string_view option, std::string_view value) {
    o.part = model_named(value);
    if (!o.part) bad_option(option, "expected " + part_name_list());
}

struct OptionEntry {
    text::OptionName option;  // "stuck", and the form of its value: "ADDR"
    void (*apply)(SimOptions&, std::string_view option, std::string_view value) = nullptr;
};

constexpr OptionEntry kOptions[] = {
    {{"nochip"}, set_nochip},          {{"stuck", "ADDR"}, set_stuck},
    {{"write-us", "N"}, set_write_us}, {{"erase-ms", "N"}, set_erase_ms},
    {{"io-us", "N"}, set_io_us},       {{"xtal", "FREQ"}, set_xtal},
    {{"vcd", "PATH"}, set_vcd},        {{"log", "PATH"}, set_log},
    {{"part", "NAME"}, set_part},
};
constexpr auto kNames = text::option_names(kOptions, &OptionEntry::option);

}  // namespace

std::string sim_option_list() { return text::option_list(kNames); }

SimOptions parse_sim_description(const std::string& description) {
    std::string_view rest = description;
    if (!rest.starts_with("sim"))
        throw sys::UsageError("not a simulated chip: \"" + description + "\"");
    rest.remove_prefix(3);
    SimOptions options;
    if (rest.empty()) return options;
    const char kind = rest.front();
    rest.remove_prefix(1);
    if (kind != ':' && kind != ',')
        throw sys::UsageError{"not a simulated chip: \"" + description +
                              "\" (sim[:PATH][,OPTION...])"};
    if (kind == ':') {
        const std::string_view path = rest.substr(0, rest.find(','));
        if (path.empty())
            throw sys::UsageError("no chip file path after \"sim:\" in \"" + description + "\"");
        options.state_path = std::string(path);
        if (path.size() == rest.size()) return options;
        rest.remove_prefix(path.size() + 1);
    }
    device::read_device_options({kKind, "a value", kNames}, rest,
                                [&](const text::OptionItem& item) {
                                    kOptions[item.row].apply(options, item.item, item.value);
                                });
    return options;
}

}  // namespace kelpor::sim
