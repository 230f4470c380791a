// The SCK phases the simulated chip sees, measured by one of its pin observers. Each edge is
// taken at the chip's time for the write that made it (whole microseconds on the monotonic
// clock), and only while RESET is high (the chip ignores SCK otherwise). A high phase with a
// status read in it is a receive phase, one without a send phase; a low phase runs from a
// falling edge to the next rising one.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/pins.h"

namespace kelpor::bench {

struct SckPhases {
    std::vector<double> send_high_us;
    std::vector<double> receive_high_us;
    std::vector<double> low_us;
};

class SckMeter final : public sim::PinObserver {
  public:
    void pins_changed(const sim::PinChange& change) override;
    void status_read(std::uint64_t time_us, const sim::Pins& pins) override;

    const SckPhases& phases() const { return phases_; }

  private:
    std::optional<std::uint64_t> rose_at_;
    std::optional<std::uint64_t> fell_at_;
    bool read_while_high_ = false;
    SckPhases phases_;
};

}  // namespace kelpor::bench
