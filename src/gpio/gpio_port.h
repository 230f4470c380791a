// The programming cable on four lines of a GPIO chip (a single-board computer's header), through
// the kernel's GPIO character device: "gpio:CHIP[,reset=L,sck=L,mosi=L,miso=L]" (see
// gpio/gpio_options.h).
//
// Opening requests the four lines in one request, consumer "kelpor": RESET, SCK and MOSI as
// outputs that start low, MISO as an input with the pull-up bias, so that a cable with no chip
// reads high as on a printer port. A data-register write sets the outputs from the cable's bits
// (cable::kCable), writing only the lines whose bit changed, in one call; a status read shows
// MISO in its bit and every other status bit set. finish() (or the destructor) drives the
// outputs low and then gives the lines back. Once open, a set or get of the line values that
// fails throws device::DeviceError with the system's reason: the run ends there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "device/port_device.h"
#include "gpio/gpio_kernel.h"
#include "gpio/gpio_options.h"

namespace kelpor::gpio {

// Throws device::DeviceError, saying what to do, when it cannot get the chip or its lines.
std::unique_ptr<device::PortDevice> open_gpio_port(GpioKernel& kernel, const GpioOptions& options);

// The same on the real kernel, from the device string; a malformed one throws
// sys::UsageError.
std::unique_ptr<device::PortDevice> open_gpio_device(const std::string& description);

}  // namespace kelpor::gpio
