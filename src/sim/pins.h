// The simulated chip's pins as its observers see them: the trace, an instruction log, the
// benchmark's SCK meter. The chip tells each observer of every change of RESET, MOSI, SCK or
// MISO, at the chip's time, and of every status read. Observers only watch: nothing they are
// given lets them change what the chip does, and the chip does not know what they are.
#pragma once

#include <cstdint>

namespace kelpor::sim {

// Pin levels as the chip sees them: RESET, MOSI, SCK and what it drives on MISO.
struct Pins {
    bool reset, mosi, sck, miso;
    bool operator==(const Pins&) const = default;
};

// One data-register write that changed at least one pin, at the chip's time for that write.
// MISO's change on a falling SCK edge comes in the same change as the edge.
struct PinChange {
    std::uint64_t time_us;
    Pins before, after;
};

class PinObserver {
  public:
    virtual ~PinObserver() = default;
    virtual void pins_changed(const PinChange& change) = 0;
    // The programmer sampled MISO (a status read); the pins stay as they are.
    virtual void status_read(std::uint64_t /*time_us*/, const Pins& /*pins*/) {}
};

}  // namespace kelpor::sim
