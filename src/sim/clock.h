// Time as the simulated chip sees it, in nanoseconds. Abstract so that tests can step it: the
// host gives the chip the monotonic clock, a test gives it a clock that moves only when told.
#pragma once

#include <cstdint>

namespace kelpor::sim {

class Clock {
  public:
    Clock() = default;
    virtual ~Clock() = default;
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;
    virtual std::uint64_t now_ns() = 0;
    std::uint64_t now_us() { return now_ns() / 1000; }
    // One port access, which costs `us` microseconds: start_access returns the time the access
    // ends at, in nanoseconds, the chip's time for what it does; end_access lets that time
    // come. The chip does its work on the access in between, so that the work is part of the
    // access's cost.
    virtual std::uint64_t start_access(std::uint32_t us) = 0;
    virtual void end_access() = 0;
};

// One access on a clock, from construction to destruction.
class Access {
  public:
    Access(Clock& clock, std::uint32_t us) : clock_(clock), end_ns_(clock.start_access(us)) {}
    ~Access() { clock_.end_access(); }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;

    std::uint64_t end_ns() const { return end_ns_; }

  private:
    Clock& clock_;
    std::uint64_t end_ns_;
};

// CLOCK_MONOTONIC; an access busy-waits, since it is far shorter than a sleep.
//
// Each access costs at least `us` as its caller sees it, as a real port's access does: it
// spins to a deadline `us` after it began, less what an access costs outside its spin (the
// clock readings that start and end it are partly outside, and so are the calls), which is
// measured once. It sees the clock pass the deadline some nanoseconds late, more when it was
// interrupted, and that lengthens it; nothing shortens one, so that the least of many accesses
// is their cost.
//
// The chip's time for an access is its deadline, so that the chip sees every access take its
// cost and every pause between accesses take its length. It is never less than `us` after the
// last access's, whatever the jitter of a few nanoseconds in between.
class MonotonicClock final : public Clock {
  public:
    MonotonicClock();
    std::uint64_t now_ns() override;
    std::uint64_t start_access(std::uint32_t us) override;
    void end_access() override;

  private:
    std::uint64_t outside_ns_ = 0;   // of an access's cost, what falls outside its spin
    std::uint64_t deadline_ns_ = 0;  // of the current or the last access
    std::uint64_t chip_ns_ = 0;      // the chip's time of the current or the last access
};

}  // namespace kelpor::sim
