#include "sim/sim_options.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "device/port_device.h"
#include "text/hex.h"
#include "text/number.h"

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

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

[[noreturn]] void bad_option(std::string_view option, const std::string& why) {
    throw device::DeviceUsageError{"simulated chip option \"" + std::string(option) + "\": " + why};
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
    std::string_view name;   // "stuck"
    std::string_view value;  // "ADDR"; empty for an option without a value
    void (*apply)(SimOptions&, std::string_view option, std::string_view value);
};

constexpr OptionEntry kOptions[] = {
    {"nochip", "", set_nochip},      {"stuck", "ADDR", set_stuck}, {"write-us", "N", set_write_us},
    {"erase-ms", "N", set_erase_ms}, {"io-us", "N", set_io_us},    {"xtal", "FREQ", set_xtal},
    {"vcd", "PATH", set_vcd},        {"log", "PATH", set_log},     {"part", "NAME", set_part},
};

// `given` holds the names of the options before this one.
void apply_option(SimOptions& options, std::string_view option,
                  std::vector<std::string_view>& given) {
    const auto equals = option.find('=');
    const std::string_view name = option.substr(0, equals);
    const bool has_value = equals != std::string_view::npos;
    const std::string_view value = has_value ? option.substr(equals + 1) : std::string_view{};
    const auto entry = std::find_if(std::begin(kOptions), std::end(kOptions),
                                    [&](const OptionEntry& e) { return e.name == name; });
    if (entry == std::end(kOptions))
        bad_option(option, "unknown option (" + sim_option_list() + ")");
    if (std::find(given.begin(), given.end(), name) != given.end())
        bad_option(option, "\"" + std::string(name) + "\" is given more than once");
    given.push_back(name);
    if (entry->value.empty() && has_value) bad_option(option, "takes no value");
    if (!entry->value.empty() && !has_value) bad_option(option, "expects a value after \"=\"");
    entry->apply(options, option, value);
}

}  // namespace

std::string sim_option_list() {
    std::string list;
    for (const OptionEntry& o : kOptions) {
        if (!list.empty()) list += ", ";
        list += o.name;
        if (!o.value.empty()) list += "=" + std::string(o.value);
    }
    return list;
}

SimOptions parse_sim_description(const std::string& description) {
    std::string_view rest = description;
    if (!rest.starts_with("sim"))
        throw device::DeviceUsageError("not a simulated chip: \"" + description + "\"");
    rest.remove_prefix(3);
    SimOptions options;
    if (rest.empty()) return options;
    const char kind = rest.front();
    rest.remove_prefix(1);
    if (kind != ':' && kind != ',')
        throw device::DeviceUsageError{"not a simulated chip: \"" + description +
                                       "\" (sim[:PATH][,OPTION...])"};
    std::vector<std::string_view> parts = split(rest, ',');
    auto option = parts.begin();
    if (kind == ':') {
        if (parts.front().empty())
            throw device::DeviceUsageError("no chip file path after \"sim:\" in \"" + description +
                                           "\"");
        options.state_path = std::string(parts.front());
        ++option;
    }
    std::vector<std::string_view> given;
    for (; option != parts.end(); ++option) apply_option(options, *option, given);
    return options;
}

}  // namespace kelpor::sim
