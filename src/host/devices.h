// Choosing what stands behind LPT1 to LPT4 from the --lptN= options. The kinds of device are
// listed once, in the table of devices.cpp; parsing, the host's help and the error texts come
// from there.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/port_device.h"

namespace kelpor::host {

// The base a port shows when nothing tells otherwise: 0378, 0278, 03BC, 02BC.
std::uint16_t conventional_base(std::size_t lpt_index);

// The lines of the host help that list the device kinds, each ending in CR LF.
std::string device_help();

struct PortTable {
    std::array<std::unique_ptr<device::PortDevice>, 4> devices;  // null: absent
    std::vector<std::string> problems;  // why a device that was asked for is absent
};

// Why LPTn (lpt_index 0 for LPT1), chosen by a command, is absent and how to put a device
// behind it, given its --lptN= choice; empty when its problem in the PortTable says why.
std::string absent_port_advice(std::size_t lpt_index, const std::optional<std::string>& choice);

// Without an option, LPTn is /dev/parport(n-1) when that exists. A device that cannot be opened
// leaves its port absent, with the reason in problems; a malformed device string throws
// device::DeviceUsageError (naming the port) and no port is kept open.
PortTable open_ports(const std::array<std::optional<std::string>, 4>& choices);

}  // namespace kelpor::host
