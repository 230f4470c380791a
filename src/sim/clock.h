// Time as the simulated chip sees it, in microseconds. Abstract so that tests can step it: the
// host gives the chip the monotonic clock, a test gives it a clock that moves only when told.
#pragma once

#include <cstdint>

namespace kelpor::sim {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::uint64_t now_us() = 0;
    // Lets `us` pass, what one port access costs, and returns the time the access ended at:
    // the chip's time for what the access does.
    virtual std::uint64_t spend_us(std::uint32_t us) = 0;
};

// CLOCK_MONOTONIC; spending busy-waits, since a port access is far shorter than a sleep.
//
// A spin cannot stop on its deadline: it sees the clock pass it some tens of nanoseconds late.
// That overshoot is carried over and taken off the next access's deadline, so that accesses
// cost `us` on average, exactly. An access ends at its deadline, so back-to-back accesses are
// at least `us` apart on the chip's time. At most one access's cost is carried, so that a
// preemption does not make later accesses free (and no access ends before it began).
class MonotonicClock final : public Clock {
  public:
    std::uint64_t now_us() override;
    std::uint64_t spend_us(std::uint32_t us) override;

  private:
    std::uint64_t overshoot_ns_ = 0;  // of the last spin past its deadline
};

}  // namespace kelpor::sim
