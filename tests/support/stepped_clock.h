// A chip clock that moves only when a port access spends time, a test advances it or, once
// told to count them, the program's busy loop runs; and the chip config for the whole program
// driving a chip on a clock that does not count them.
#pragma once

#include <cstdint>

#include "sim/chip_memory.h"
#include "sim/clock.h"

namespace kelpor::test {

class SteppedClock final : public sim::Clock {
  public:
    std::uint64_t now_ns() override {
        count_loops();
        return now_;
    }
    std::uint64_t start_access(std::uint32_t us) override {
        count_loops();
        return now_ += std::uint64_t{us} * 1000;
    }
    void end_access() override {}
    void advance_us(std::uint64_t us) { now_ += us * 1000; }
    void advance_ns(std::uint64_t ns) { now_ += ns; }

    // From now on each iteration the busy loop has run (`ticks`, link::busy_loop_ticks: a
    // count of the whole process's, read at every look at the clock) takes `ns_per_iteration`:
    // the program's delays then last as long on the chip's clock as they do in iterations. A
    // loop run for another chip in between counts here too, as a pause.
    void count_loops(std::uint32_t (*ticks)(), std::uint32_t ns_per_iteration) {
        ticks_ = ticks;
        ns_per_iteration_ = ns_per_iteration;
        last_ticks_ = ticks();
    }

  private:
    void count_loops() {
        if (ticks_ == nullptr) return;
        const std::uint32_t now = ticks_();
        now_ += std::uint64_t{now - last_ticks_} * ns_per_iteration_;  // the counter wraps
        last_ticks_ = now;
    }

    std::uint64_t now_ = 0;  // ns
    std::uint32_t (*ticks_)() = nullptr;
    std::uint32_t ns_per_iteration_ = 0;
    std::uint32_t last_ticks_ = 0;
};

// The program's delays are busy loops that a stepped clock does not see unless it counts them,
// so this chip takes programming enable without its reset settle, and a port access takes
// 3 us: each SCK phase holds one at least, so the phases keep every part's minimum at 12 MHz
// (2 us) with no delay in them. A byte write takes `write_us`; the chip erase takes the part's
// own time.
inline sim::ChipConfig stepped_chip_config(std::uint32_t write_us) {
    sim::ChipConfig config;
    config.reset_settle_us = 0;
    config.io_us = 3;
    config.write_us = write_us;
    return config;
}

}  // namespace kelpor::test
