#include "sim/clock.h"

#include <time.h>

#include <cerrno>
#include <system_error>

namespace kelpor::sim {

std::uint64_t MonotonicClock::now_us() {
    timespec ts{};
    if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        throw std::system_error(errno, std::generic_category(), "clock_gettime");
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u +
           static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

void MonotonicClock::spend_us(std::uint32_t us) {
    const std::uint64_t until = now_us() + us;
    while (now_us() < until) {
    }
}

}  // namespace kelpor::sim
