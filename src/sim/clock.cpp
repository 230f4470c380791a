#include "sim/clock.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace kelpor::sim {
namespace {

std::uint64_t now_ns() {
    timespec ts{};
    if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        throw std::system_error(errno, std::generic_category(), "clock_gettime");
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace

std::uint64_t MonotonicClock::now_us() { return now_ns() / 1000u; }

// Counted from the nanosecond, so that every access costs the whole `us`, not just what is
// left of the current microsecond.
std::uint64_t MonotonicClock::spend_us(std::uint32_t us) {
    const std::uint64_t cost_ns = std::uint64_t{us} * 1000u;
    const std::uint64_t deadline = now_ns() + cost_ns - std::min(overshoot_ns_, cost_ns);
    std::uint64_t now;
    do {
        now = now_ns();
    } while (now < deadline);
    overshoot_ns_ = now - deadline;
    return deadline / 1000u;
}

}  // namespace kelpor::sim
