#include "host/devices.h"

#include <unistd.h>

#include <algorithm>

#include "arduino/arduino_options.h"
#include "arduino/arduino_port.h"
#include "gpio/gpio_options.h"
#include "gpio/gpio_port.h"
#include "host/help.h"
#include "ppdev/ppdev_port.h"
#include "sim/sim_device.h"
#include "sim/sim_options.h"
#include "sys/usage_error.h"
#include "text/hex.h"

namespace kelpor::host {
namespace {

struct DeviceKind {
    std::string_view form;     // as the user writes it: "sim[:PATH][,OPTION...]"
    HelpText help;             // what stands behind the port then
    std::string (*options)();  // the OPTIONs it takes, for the help; null: none
    bool (*names)(std::string_view device);
    // Throws device::DeviceError when the device cannot be opened (sys::UsageError
    // when the string is malformed); null: the port is absent.
    std::unique_ptr<device::Device> (*open)(const std::string& device, const OpenContext& context);
    // The base the system records for the device, which it must show; null: the host chooses.
    std::optional<std::uint16_t> (*recorded_base)(const std::string& device) = nullptr;
    // The files a device string has its device keep or write, where the paths lead before it
    // is opened (once open, the device says: Device::files); a malformed string throws
    // sys::UsageError. Null: none, and only the form is checked when the device opens.
    std::vector<device::DeviceFile> (*files)(const std::string& device) = nullptr;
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

std::unique_ptr<device::Device> open_none(const std::string&, const OpenContext&) {
    return nullptr;
}

// A new chip file is the part part=NAME names, else the one the run is for (--chip).
std::unique_ptr<device::Device> open_sim(const std::string& device, const OpenContext& context) {
    return sim::open_sim_device(device, context.new_chip);
}

std::unique_ptr<device::Device> open_ppdev(const std::string& device, const OpenContext&) {
    return ppdev::open_ppdev_port(device);
}

std::unique_ptr<device::Device> open_gpio(const std::string& device, const OpenContext&) {
    return gpio::open_gpio_device(device);
}

std::unique_ptr<device::Device> open_arduino(const std::string& device, const OpenContext&) {
    return arduino::open_arduino_device(device);
}

std::vector<device::DeviceFile> sim_files(const std::string& device) {
    return sim::sim_files(sim::parse_sim_description(device));
}

std::vector<device::DeviceFile> gpio_files(const std::string& device) {
    gpio::parse_gpio_description(device);
    return {};
}

std::vector<device::DeviceFile> arduino_files(const std::string& device) {
    arduino::parse_arduino_description(device);
    return {};
}

// "a simulated AT89S8252, AT89S51 or AT89S52, ...": the parts the simulated chip can be.
std::string sim_help() { return "a simulated " + sim::part_names() + ", its state kept in PATH"; }

bool is_arduino(std::string_view device) {
    return device == "arduino" || device.starts_with("arduino:") || device.starts_with("arduino,");
}

constexpr DeviceKind kKinds[] = {
    {"none", "no port", nullptr, is_none, open_none},
    {"sim[:PATH][,OPTION...]", sim_help, sim::sim_option_list, is_sim, open_sim, nullptr,
     sim_files},
    {"/dev/parportN", "a real printer port (ppdev)", nullptr, is_path, open_ppdev,
     ppdev::recorded_base},
    {"gpio:CHIP[,reset=L,sck=L,mosi=L,miso=L]",
     "GPIO lines of CHIP (/dev/gpiochipN or a chip label)", gpio::gpio_option_list, is_gpio,
     open_gpio, nullptr, gpio_files},
    {"arduino:PATH[,baud=N]",
     "an Arduino on the serial port PATH (/dev/ttyACM0) running KELPOR's firmware (every "
     "part) or the ArduinoISP sketch (the AT89S51 and AT89S52, not --chip=auto)",
     arduino::arduino_option_list, is_arduino, open_arduino, nullptr, arduino_files},
};

std::string kind_list() {
    std::string list;
    for (const DeviceKind& kind : kKinds) {
        if (!list.empty()) list += ", ";
        list += kind.form;
    }
    return list;
}

const DeviceKind& kind_of(const std::string& device) {
    const auto kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                   [&](const DeviceKind& k) { return k.names(device); });
    if (kind == std::end(kKinds))
        throw sys::UsageError("unknown device \"" + device + "\" (" + kind_list() + ")");
    return *kind;
}

// The base each LPTn shows, chosen once for all of them so that no two show one: a device's
// recorded base, else its LPTn's conventional base, else (a recorded base has that one) the
// first conventional base that no port shows. One recorded base twice is one port named twice.
std::array<std::uint16_t, 4> choose_bases(const std::array<std::string, 4>& names,
                                          const std::array<const DeviceKind*, 4>& kinds,
                                          const std::array<std::string, 4>& devices) {
    std::array<std::uint16_t, 4> bases{};
    const auto shown = [&](std::uint16_t base) {
        return std::find(bases.begin(), bases.end(), base) != bases.end();
    };
    for (std::size_t i = 0; i < 4; ++i) {
        if (!kinds[i] || !kinds[i]->recorded_base) continue;
        const auto recorded = kinds[i]->recorded_base(devices[i]);
        if (!recorded) continue;
        const auto other = std::find(bases.begin(), bases.end(), *recorded);
        if (other != bases.end())
            throw sys::UsageError(names[static_cast<std::size_t>(other - bases.begin())] + " and " +
                                  names[i] + " are both the printer port at " +
                                  text::hex(*recorded, 4) + ": name each port once");
        bases[i] = *recorded;
    }
    // The others take their own conventional base first, so that one moved aside takes no
    // other's; four conventional bases always leave one for each.
    const auto first_free = [&] {
        std::size_t j = 0;
        while (j < 3 && shown(conventional_base(j))) ++j;
        return conventional_base(j);
    };
    for (std::size_t i = 0; i < 4; ++i)
        if (kinds[i] && bases[i] == 0 && !shown(conventional_base(i)))
            bases[i] = conventional_base(i);
    for (std::size_t i = 0; i < 4; ++i)
        if (kinds[i] && bases[i] == 0) bases[i] = first_free();
    return bases;
}

// The parts whose instructions are `length` bytes long, as `--chip=` takes them.
std::string parts_of_length(std::uint8_t length) {
    std::string names;
    for (const parts::Part& p : parts::all_parts())
        if (parts::instruction_length(p) == length)
            names += (names.empty() ? "" : " or ") + ("--chip=" + parts::option_name(p));
    return names;
}

}  // namespace

std::uint16_t conventional_base(std::size_t lpt_index) { return kConventionalBases[lpt_index]; }

std::string device_help() {
    std::string text;
    for (const DeviceKind& kind : kKinds) {
        std::string help = kind.help();
        if (kind.options) help += "; OPTIONs " + kind.options();
        add_help_row(text, 8, kind.form, help);
    }
    return text;
}

PortTable open_ports(const std::array<std::optional<std::string>, 4>& choices,
                     const OpenContext& context) {
    PortTable table;
    std::array<std::string, 4> devices;
    std::array<const DeviceKind*, 4> kinds{};
    for (std::size_t i = 0; i < 4; ++i) {
        if (choices[i]) {
            devices[i] = *choices[i];
        } else {
            devices[i] = "/dev/parport" + std::to_string(i);
            // A port the kernel has without its node (no ppdev) is tried, to say what to load.
            if (!exists(devices[i]) && !ppdev::kernel_has_port(devices[i])) continue;
        }
        table.names[i] = "LPT" + std::to_string(i + 1) + " (" + devices[i] + ")";
        try {
            kinds[i] = &kind_of(devices[i]);
        } catch (const sys::UsageError& e) {
            throw sys::UsageError(table.names[i] + ": " + e.what());
        }
        if (is_none(devices[i])) kinds[i] = nullptr;
    }
    const std::array<std::uint16_t, 4> bases = choose_bases(table.names, kinds, devices);
    for (std::size_t i = 0; i < 4; ++i) {
        if (!kinds[i]) continue;
        const std::string port = table.names[i] + ": ";
        try {
            table.devices[i] = kinds[i]->open(devices[i], context);
            table.bases[i] = bases[i];
        } catch (const sys::UsageError& e) {
            throw sys::UsageError(port + e.what());
        } catch (const device::DeviceError& e) {
            table.problems[i] = port + e.what();
        }
    }
    // The files as each device opened them.
    for (std::size_t i = 0; i < 4; ++i)
        if (table.devices[i]) table.files[i] = table.devices[i]->files();
    return table;
}

std::vector<device::DeviceFile> device_files(const std::string& device) {
    const DeviceKind& kind = kind_of(device);  // an unknown one is refused before any port opens
    return kind.files ? kind.files(device) : std::vector<device::DeviceFile>{};
}

std::optional<std::string> refusal_for_part(const Capabilities& takes, const parts::Part& part,
                                            bool finding) {
    const std::uint8_t length = parts::instruction_length(part);
    std::uint8_t taken = 0;
    for (const parts::Part& p : parts::all_parts())
        if (takes.takes_length(parts::instruction_length(p))) taken = parts::instruction_length(p);
    if (finding && !takes.raw_bytes)
        return "it sends whole " + std::to_string(taken) +
               "-byte instructions, and --chip=auto finds the chip by a probe of bytes: give " +
               parts_of_length(taken);
    if (takes.takes_length(length)) return std::nullopt;
    return "it sends " + std::to_string(taken) + "-byte instructions and the " +
           std::string(part.name) + " takes " + std::to_string(length) + "-byte ones: give " +
           parts_of_length(taken);
}

// A port that was asked for and failed has its problem; this is for one that nothing was put
// behind, or none.
std::string absent_port_advice(std::size_t lpt_index, const std::optional<std::string>& choice) {
    const std::string n = std::to_string(lpt_index + 1);
    const std::string parport = "/dev/parport" + std::to_string(lpt_index);
    const std::string setup = "--lpt" + n + "=DEVICE puts a device there (" + kind_list() +
                              "; --lpt" + n + "=sim is a simulated chip)";
    if (choice && *choice != "none") return "";
    if (choice) return "LPT" + n + " is absent: --lpt" + n + "=none leaves it so; " + setup;
    if (exists(parport) || ppdev::kernel_has_port(parport)) return "";  // tried: its problem says
    return "LPT" + n + " is absent: there is no " + parport +
           " (modprobe parport_pc ppdev loads a PC printer port's drivers); " + setup;
}

}  // namespace kelpor::host
