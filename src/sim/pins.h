// What the simulated chip's observers see: the trace, the instruction log, the benchmark's SCK
// meter. The chip tells every observer of every change of RESET, MOSI, SCK or MISO, at the
// chip's time, of every status read, and of every instruction it decoded. Observers only watch:
// nothing they are given lets them change what the chip does, and the chip does not know what
// they are.
#pragma once

#include <cstdint>

namespace kelpor::sim {

struct Instruction;  // sim/instruction.h

// Pin levels as the chip sees them: RESET, MOSI, SCK and what it drives on MISO.
struct Pins {
    bool reset, mosi, sck, miso;
    bool operator==(const Pins&) const = default;
};

// One data-register write that changed at least one pin, at the chip's time for that write (in
// nanoseconds, as every time an observer is told but an instruction's).
// MISO's change on a falling SCK edge comes in the same change as the edge.
struct PinChange {
    std::uint64_t time_ns;
    Pins before, after;
};

// Each event is told to every observer, in the order they subscribed; an observer takes the
// ones it needs.
class PinObserver {
  public:
    PinObserver() = default;
    virtual ~PinObserver() = default;
    PinObserver(const PinObserver&) = delete;
    PinObserver& operator=(const PinObserver&) = delete;
    virtual void pins_changed(const PinChange& /*change*/) {}
    // The programmer sampled MISO (a status read); the pins stay as they are.
    virtual void status_read(std::uint64_t /*time_ns*/, const Pins& /*pins*/) {}
    // The chip decoded an instruction on its last rising SCK edge, after that edge's change;
    // executed or ignored, with the reason.
    virtual void instruction_decoded(const Instruction& /*instruction*/) {}
};

}  // namespace kelpor::sim
