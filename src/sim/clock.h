// Time as the simulated chip sees it, in microseconds. Abstract so that tests can step it: the
// host gives the chip the monotonic clock, a test gives it a clock that moves only when told.
#pragma once

#include <cstdint>

namespace kelpor::sim {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::uint64_t now_us() = 0;
    // Lets `us` pass: what one port access costs.
    virtual void spend_us(std::uint32_t us) = 0;
};

// CLOCK_MONOTONIC; spending busy-waits, since a port access is far shorter than a sleep.
class MonotonicClock final : public Clock {
  public:
    std::uint64_t now_us() override;
    void spend_us(std::uint32_t us) override;
};

}  // namespace kelpor::sim
