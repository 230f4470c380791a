// What stands behind a printer port: a real port (ppdev), GPIO lines or the simulated chip, each
// a device of lines, or a programmer that moves whole instructions (programmer_device.h).
// Abstract so that any of them can be plugged in by a --lptN= option, and a test can stand in.
// A device-side helper: the devices and the host use it, the program never does.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sys/place.h"

namespace kelpor::device {

// A file a device keeps or writes.
struct DeviceFile {
    std::string path;   // where the device reaches it, links followed
    std::string shown;  // as a reason names it, with the path as given: "the chip file c.sim"
    bool output;        // written whole when the run ends (a trace, a log)
    // What the path reaches (sys::file_id), or once the device is open, what it opened; none
    // where not even its directory is reached.
    std::optional<sys::FileId> id{};
};

class PortDevice;
class ProgrammerDevice;

// What stands behind a printer port, whatever it takes: the port's lines (PortDevice) or whole
// instructions (ProgrammerDevice). Made by the host from a --lptN= option, and put away by it.
class Device {
  public:
    Device() = default;
    virtual ~Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    Device(Device&&) = delete;
    Device& operator=(Device&&) = delete;

    // Called once the run is over, normally or not: put away what must outlive the process
    // (a simulated chip's state) and let the lines go. Safe to call more than once. Throws
    // std::exception when it could not keep what it had to.
    virtual void finish() {}
    // Instead of finish(), for a run refused before the program starts: nothing the device
    // would write is put in place, and the lines are let go.
    virtual void abandon() { finish(); }

    // The files the device keeps or writes, as it opened them: their identities are those of
    // what it holds, whatever has been renamed or relinked since.
    virtual std::vector<DeviceFile> files() const { return {}; }

    // What the device takes: one of these is the device itself, the other nullptr.
    virtual PortDevice* lines() { return nullptr; }
    virtual ProgrammerDevice* programmer() { return nullptr; }
};

// A device of lines: the data register out, the status register in, as a printer port has them
// (a real one, GPIO lines or the simulated chip). The host maps a port's base address to its
// data register and base + 1 to its status register.
class PortDevice : public Device {
  public:
    // Both throw DeviceError when the device fails (what() says what failed and the system's
    // reason): the run ends at that access.
    virtual void write_data(std::uint8_t value) = 0;
    virtual std::uint8_t read_status() = 0;

    PortDevice* lines() final { return this; }
};

// A device that cannot be opened or used: what() says why, in one line for stderr.
class DeviceError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A wait of the device's that a signal cut short (EINTR): the host, whose handler ran, ends the
// run. What the device had of an answer then may be lost; its release copes with that.
class Interrupted : public std::runtime_error {
  public:
    Interrupted() : std::runtime_error("interrupted by a signal") {}
};

}  // namespace kelpor::device
