// A real printer port through the Linux ppdev driver (/dev/parportN).
//
// Opening asks for the port for this process alone (refused as in use while another program or
// a driver such as lp has it) and claims it; the port is released and closed by finish() or the
// destructor. The I/O
// base shown for it is the one the kernel records for the port, or the conventional base given by
// the caller when the kernel records none. Once open, a failing port access is reported once on
// stderr and the run goes on: what the program reads back then shows the fault.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "device/port_device.h"

namespace kelpor::ppdev {

// Opens and claims the port; throws device::DeviceError when it cannot.
std::unique_ptr<device::PortDevice> open_ppdev_port(const std::string& path,
                                                    std::uint16_t fallback_base);

// Whether the kernel has the printer port that `path` (/dev/parportN) stands for, whether or
// not the node is there: without ppdev it is not.
bool kernel_has_port(const std::string& path);

}  // namespace kelpor::ppdev
