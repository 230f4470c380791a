// A real printer port through the Linux ppdev driver (/dev/parportN).
//
// Opening asks for the port for this process alone (refused as in use while another program or a
// driver such as lp has it) and claims it; the port is released and closed by finish() or the
// destructor. Once open, a register access that fails throws device::DeviceError with the system's
// reason: the run ends there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "device/port_device.h"

namespace kelpor::ppdev {

// The I/O base the kernel records for the port /dev/parportN
// (/proc/sys/dev/parport/parportN/base-addr); nullopt when it records none.
std::optional<std::uint16_t> recorded_base(const std::string& path);

// Opens and claims the port; throws device::DeviceError when it cannot.
std::unique_ptr<device::PortDevice> open_ppdev_port(const std::string& path);

// Whether the kernel has the printer port that `path` (/dev/parportN) stands for, whether or
// not the node is there: without ppdev it is not.
bool kernel_has_port(const std::string& path);

}  // namespace kelpor::ppdev
