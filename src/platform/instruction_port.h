// A printer port behind which stands a programmer that moves whole instructions, not the
// port's lines: it makes RESET, SCK and MOSI itself, on its own clock, and takes the chip's
// four-byte serial programming instructions (an Arduino running the ArduinoISP sketch). The
// program sends the part's instructions as it builds them and takes their answers in the order
// they were sent; up to depth() of them may be on their way at once.
//
// As with port_out and port_in, a call in which the programmer fails ends the run inside it
// (Platform::terminate: exit code 8 on Linux), and so does a signal, once RESET has been let go:
// a call that returns has been done.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelpor {

class InstructionPort {
  public:
    InstructionPort() = default;
    virtual ~InstructionPort() = default;
    InstructionPort(const InstructionPort&) = delete;
    InstructionPort& operator=(const InstructionPort&) = delete;
    InstructionPort(InstructionPort&&) = delete;
    InstructionPort& operator=(InstructionPort&&) = delete;

    // Instructions it takes on their way at once, their answers not yet taken: at least 1.
    virtual std::size_t depth() = 0;
    // RESET high for as long as the chip needs before its programming enable, and the
    // programmer's own enable sent, for the part the programmer knows by `device_code` (a field
    // of the part's row) with a flash of `flash_size` bytes.
    virtual void enter(std::uint8_t device_code, std::uint32_t flash_size) = 0;
    // One instruction on its way: its four bytes go out on the chip's lines as they are.
    virtual void send(const std::array<std::uint8_t, 4>& instruction) = 0;
    // The byte the chip sent during the fourth byte of the oldest instruction on its way, which
    // is then done.
    virtual std::uint8_t answer() = 0;
    // At least `microseconds` before the next instruction goes out, RESET held as it stands:
    // real time, on the platform's clock, since the programmer keeps its own.
    virtual void wait(std::uint32_t microseconds) = 0;
    // Every instruction on its way done, its answer dropped, then RESET low: the target runs
    // again. The release that ends a run: a signal lets it through, as it lets through the
    // write that takes a port's lines low.
    virtual void leave() = 0;
};

}  // namespace kelpor
