// A chip clock that moves only when a port access spends time or a test advances it.
#pragma once

#include <cstdint>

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

}  // namespace kelpor::test
