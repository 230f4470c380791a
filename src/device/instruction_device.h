// A programmer that moves whole instructions instead of lines: it makes RESET, SCK and MOSI
// itself, on its own clock, and takes the chip's serial programming instructions four bytes at
// a time (an Arduino running the ArduinoISP sketch). Several may be on their way at once; their
// answers come back in the order they were sent. A device-side helper, as PortDevice is: the
// host offers it to the program as Platform::instruction_port.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "device/port_device.h"

namespace kelpor::device {

using FourBytes = std::array<std::uint8_t, 4>;

// Each call throws DeviceError when the programmer fails or stops answering as it should (what()
// says what and what to check), and Interrupted when a signal cuts a wait short.
class InstructionDevice : public Device {
  public:
    // Instructions it takes on their way at once, their answers not yet taken: at least 1.
    virtual std::size_t depth() const = 0;
    // The chip in programming mode for the part the programmer knows by `device_code` (the
    // AT89S51's E0h, the AT89S52's E1h) and a flash of `flash_size` bytes: RESET high for as
    // long as the chip needs, and the programmer's own programming enable sent.
    virtual void enter(std::uint8_t device_code, std::uint32_t flash_size) = 0;
    // One instruction on its way; its four bytes go out on the chip's lines as they are.
    virtual void send(const FourBytes& instruction) = 0;
    // The byte the chip sent during the fourth byte of the oldest instruction on its way, which
    // is then done; waits for it.
    virtual std::uint8_t answer() = 0;
    // Every instruction on its way done (its answer dropped), then RESET low and the chip's
    // lines let go: the target runs again and the programmer serves the next run.
    virtual void leave() = 0;
    // The same within a short time and whatever signals come, for a run that ends by a signal
    // or a failure: what is on its way is let through and RESET let go, as far as the
    // programmer still answers. Nothing where the chip is not in programming mode.
    virtual void release() = 0;

    InstructionDevice* instructions() final { return this; }
};

}  // namespace kelpor::device
