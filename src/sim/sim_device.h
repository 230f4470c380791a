// The simulated AT89S8252 as a port device: "sim" (a blank chip that is not kept) or
// "sim:PATH[,OPTION...]" (the chip's state kept in PATH).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/port_device.h"

namespace kelpor::sim {

// Throws host::DeviceError when the chip cannot be attached.
std::unique_ptr<host::PortDevice> open_sim_device(const std::string& description,
                                                  std::uint16_t base);

}  // namespace kelpor::sim
