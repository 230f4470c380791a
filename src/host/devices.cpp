#include "host/devices.h"

#include <unistd.h>

#include <algorithm>

#include "gpio/gpio_options.h"
#include "gpio/gpio_port.h"
#include "ppdev/ppdev_port.h"
#include "sim/sim_device.h"
#include "sim/sim_options.h"

namespace kelpor::host {
namespace {

struct DeviceKind {
    std::string_view form;     // as the user writes it: "sim[:PATH][,OPTION...]"
    std::string_view help;     // what stands behind the port then
    std::string (*options)();  // the OPTIONs it takes, for the help; null: none
    bool (*names)(std::string_view device);
    // Throws device::DeviceError when the device cannot be opened (device::DeviceUsageError
    // when the string is malformed); null: the port is absent.
    std::unique_ptr<device::PortDevice> (*open)(const std::string& device, std::uint16_t base);
};

constexpr std::uint16_t kConventionalBases[4] = {0x378, 0x278, 0x3BC, 0x2BC};

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

bool is_none(std::string_view device) { return device == "none"; }
bool is_sim(std::string_view device) {
    return device == "sim" || device.starts_with("sim:") || device.starts_with("sim,");
}
bool is_path(std::string_view device) { return device.starts_with("/"); }
bool is_gpio(std::string_view device) {
    return device == "gpio" || device.starts_with("gpio:") || device.starts_with("gpio,");
}

std::unique_ptr<device::PortDevice> open_none(const std::string&, std::uint16_t) { return nullptr; }

constexpr DeviceKind kKinds[] = {
    {"none", "no port", nullptr, is_none, open_none},
    {"sim[:PATH][,OPTION...]", "the simulated AT89S8252, its state kept in PATH",
     sim::sim_option_list, is_sim, sim::open_sim_device},
    {"/dev/parportN", "a real printer port (ppdev)", nullptr, is_path, ppdev::open_ppdev_port},
    {"gpio:CHIP[,reset=L,sck=L,mosi=L,miso=L]",
     "GPIO lines of CHIP (/dev/gpiochipN or a chip label)", gpio::gpio_option_list, is_gpio,
     gpio::open_gpio_device},
};

std::string kind_list() {
    std::string list;
    for (const DeviceKind& kind : kKinds) {
        if (!list.empty()) list += ", ";
        list += kind.form;
    }
    return list;
}

std::unique_ptr<device::PortDevice> open_device(std::size_t index, const std::string& device) {
    const auto kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                   [&](const DeviceKind& k) { return k.names(device); });
    if (kind == std::end(kKinds))
        throw device::DeviceUsageError("unknown device \"" + device + "\" (" + kind_list() + ")");
    return kind->open(device, conventional_base(index));
}

// "  name  help", the help starting in column 34 and wrapped at 80 columns.
void add_row(std::string& text, std::string_view name, std::string_view help) {
    constexpr std::size_t kHelpColumn = 34;
    constexpr std::size_t kWidth = 80;
    std::string line = "        " + std::string(name);
    line.resize(std::max(line.size() + 1, kHelpColumn), ' ');
    std::size_t start = 0;
    while (start < help.size()) {
        std::size_t end = help.size();
        if (line.size() + (end - start) > kWidth) {
            end = help.rfind(' ', start + (kWidth - line.size()));
            if (end == std::string_view::npos || end <= start) end = help.size();
        }
        line += help.substr(start, end - start);
        text += line + "\r\n";
        line.assign(kHelpColumn, ' ');
        start = end < help.size() ? end + 1 : end;
    }
}

}  // namespace

std::uint16_t conventional_base(std::size_t lpt_index) { return kConventionalBases[lpt_index]; }

std::string device_help() {
    std::string text;
    for (const DeviceKind& kind : kKinds) {
        std::string help(kind.help);
        if (kind.options) help += "; OPTIONs " + kind.options();
        add_row(text, kind.form, help);
    }
    return text;
}

PortTable open_ports(const std::array<std::optional<std::string>, 4>& choices) {
    PortTable table;
    const bool none_chosen =
        std::none_of(choices.begin(), choices.end(), [](const auto& c) { return c.has_value(); });
    for (std::size_t i = 0; i < 4; ++i) {
        std::string device;
        if (choices[i]) {
            device = *choices[i];
        } else {
            device = "/dev/parport" + std::to_string(i);
            // A port the kernel has without its node (no ppdev) is tried, to say what to load.
            if (!exists(device) && !ppdev::kernel_has_port(device)) continue;
        }
        const std::string port = "LPT" + std::to_string(i + 1) + " (" + device + "): ";
        try {
            table.devices[i] = open_device(i, device);
        } catch (const device::DeviceUsageError& e) {
            throw device::DeviceUsageError(port + e.what());
        } catch (const device::DeviceError& e) {
            table.problems.push_back(port + e.what());
        }
    }
    if (none_chosen && table.problems.empty() &&
        std::none_of(table.devices.begin(), table.devices.end(),
                     [](const auto& d) { return d != nullptr; }))
        table.problems.push_back(
            "no printer port here (no /dev/parport0 to /dev/parport3); --lpt1=sim puts a "
            "simulated chip behind LPT1");
    return table;
}

}  // namespace kelpor::host
