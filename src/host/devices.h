// Choosing what stands behind LPT1 to LPT4 from the --lptN= options.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/port_device.h"

namespace kelpor::host {

// The base a port shows when nothing tells otherwise: 0378, 0278, 03BC, 02BC.
std::uint16_t conventional_base(std::size_t lpt_index);

struct PortTable {
    std::array<std::unique_ptr<PortDevice>, 4> devices;  // null: absent
    std::vector<std::string> problems;  // why a device that was asked for is absent
};

// DEVICE "none" leaves a port absent; "sim..." is the simulated chip; a path names a real
// port. Without an option, LPTn is /dev/parport(n-1) when that exists.
PortTable open_ports(const std::array<std::optional<std::string>, 4>& choices);

}  // namespace kelpor::host
