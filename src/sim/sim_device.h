// The simulated AT89S8252 as a port device: "sim" (a blank chip that is not kept) or
// "sim:PATH[,OPTION...]" (the chip's state kept in PATH), also "sim,OPTION..."; the options
// are listed in sim/sim_options.h. The chip runs on the monotonic clock.
//
// A chip file is loaded and locked at open (see sim/state_file.h) and saved by finish(), or by
// the destructor when finish() was not called. Self-timed cycles still running then are let
// end first, as they would on a powered chip. A vcd=PATH trace is closed by finish().
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "device/port_device.h"

namespace kelpor::sim {

// Throws device::DeviceError when the chip cannot be attached. finish() throws
// std::system_error when the chip file or the trace cannot be written.
std::unique_ptr<device::PortDevice> open_sim_device(const std::string& description,
                                                    std::uint16_t base);

}  // namespace kelpor::sim
