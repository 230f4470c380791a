#include "host/devices.h"

#include <unistd.h>

#include "host/ppdev_port.h"
#include "sim/sim_device.h"

namespace kelpor::host {
namespace {

constexpr std::uint16_t kConventionalBases[4] = {0x378, 0x278, 0x3BC, 0x2BC};

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::unique_ptr<PortDevice> open_device(std::size_t index, const std::string& device) {
    if (device == "none") return nullptr;
    if (device == "sim" || device.starts_with("sim:") || device.starts_with("sim,"))
        return sim::open_sim_device(device, conventional_base(index));
    if (device.starts_with("/")) return open_ppdev_port(device, conventional_base(index));
    throw DeviceError{"unknown device \"" + device +
                      "\" (none, sim[:PATH][,OPTION...] or "
                      "/dev/parportN)"};
}

}  // namespace

std::uint16_t conventional_base(std::size_t lpt_index) { return kConventionalBases[lpt_index]; }

PortTable open_ports(const std::array<std::optional<std::string>, 4>& choices) {
    PortTable table;
    for (std::size_t i = 0; i < 4; ++i) {
        std::string device;
        if (choices[i]) {
            device = *choices[i];
        } else {
            device = "/dev/parport" + std::to_string(i);
            if (!exists(device)) continue;
        }
        try {
            table.devices[i] = open_device(i, device);
        } catch (const DeviceError& e) {
            table.problems.push_back("LPT" + std::to_string(i + 1) + " (" + device +
                                     "): " + e.reason);
        }
    }
    return table;
}

}  // namespace kelpor::host
