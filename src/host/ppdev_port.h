// A real printer port through the Linux ppdev driver.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/port_device.h"

namespace kelpor::host {

// Opens and claims the port; throws DeviceError when it cannot.
std::unique_ptr<PortDevice> open_ppdev_port(const std::string& path, std::uint16_t fallback_base);

}  // namespace kelpor::host
