#include "sim/clock.h"

#include <time.h>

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
void MonotonicClock::spend_us(std::uint32_t us) {
    const std::uint64_t until = now_ns() + std::uint64_t{us} * 1000u;
    while (now_ns() < until) {
    }
}

}  // namespace kelpor::sim
