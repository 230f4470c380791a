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
// programming enable without its reset settle, and a chip erase in 10 ms: what the program's
// wait for the AT89S51's and AT89S52's 500 ms comes to on this clock, where only its port
// writes count (a microsecond each), is 14 ms at 256 delay steps per 10 ms and 106 ms at 1920.
// A byte write takes `write_us`.
inline constexpr std::uint32_t kSteppedEraseUs = 10000;
inline sim::ChipConfig stepped_chip_config(std::uint32_t write_us) {
    sim::ChipConfig config;
    config.reset_settle_us = 0;
    config.write_us = write_us;
    config.erase_us = kSteppedEraseUs;
    return config;
}

}  // namespace kelpor::test
