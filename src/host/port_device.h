// What stands behind a printer port: a real port (ppdev) or the simulated chip. The host maps
// a port's base address to its device's data register and base + 1 to its status register.
// Abstract so that either can be plugged in by a --lptN= option.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kelpor::host {

class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual void write_data(std::uint8_t value) = 0;
    virtual std::uint8_t read_status() = 0;
    // The I/O base this device shows in the printer-port table.
    virtual std::uint16_t base() const = 0;
    // Called once the run is over, normally or not: put away what must outlive the process
    // (a simulated chip's state). Safe to call more than once.
    virtual void finish() {}
};

// A device that could not be opened: the port is absent, and `reason` says why (for stderr).
struct DeviceError {
    std::string reason;
};

}  // namespace kelpor::host
