// A chip clock that moves only when a port access spends time or a test advances it, and the
// chip config for the whole program driving a chip on it.
#pragma once

#include <cstdint>

#include "sim/chip_memory.h"
#include "sim/clock.h"

namespace kelpor::test {

class SteppedClock final : public sim::Clock {
  public:
    std::uint64_t now_us() override { return now_; }
    std::uint64_t start_access(std::uint32_t us) override { return now_ += us; }
    void end_access() override {}
    void advance_us(std::uint64_t us) { now_ += us; }

  private:
    std::uint64_t now_ = 0;
};

// The program's delays are busy loops that a stepped clock does not see, so this chip takes
// programming enable without its reset settle. A byte write takes `write_us`; the chip erase
// takes the part's own time.
inline sim::ChipConfig stepped_chip_config(std::uint32_t write_us) {
    sim::ChipConfig config;
    config.reset_settle_us = 0;
    config.write_us = write_us;
    return config;
}

}  // namespace kelpor::test
