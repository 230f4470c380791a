#include "sim/clock.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

namespace kelpor::sim {
namespace {

std::uint64_t monotonic_ns() {
    timespec ts{};
    if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        throw std::system_error(errno, std::generic_category(), "clock_gettime");
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace

// An access's cost outside its spin: the part of the reading that starts it before its sample,
// the part of the spin's last reading after its sample, the calls and the spin's way out. It is
// measured on batches of accesses that cost nothing, so that only that part is spent (the
// median batch, so that a preemption in one does not count), and the clock starts afresh
// afterwards.
MonotonicClock::MonotonicClock() {
    constexpr int kBatches = 9, kAccesses = 64;
    std::array<std::uint64_t, kBatches> spans{};
    for (std::uint64_t& span : spans) {
        const std::uint64_t first = monotonic_ns();
        for (int i = 0; i < kAccesses; ++i) {
            start_access(0);
            end_access();
        }
        span = monotonic_ns() - first;
    }
    std::nth_element(spans.begin(), spans.begin() + kBatches / 2, spans.end());
    outside_ns_ = spans[kBatches / 2] / kAccesses;
    deadline_ns_ = chip_ns_ = 0;
}

std::uint64_t MonotonicClock::now_ns() { return monotonic_ns(); }

// Counted from the nanosecond, so that every access costs the whole `us`, not just what is
// left of the current microsecond.
std::uint64_t MonotonicClock::start_access(std::uint32_t us) {
    const std::uint64_t cost_ns = std::uint64_t{us} * 1000u;
    const std::uint64_t budget = cost_ns > outside_ns_ ? cost_ns - outside_ns_ : 0;
    deadline_ns_ = monotonic_ns() + budget;
    chip_ns_ = std::max(deadline_ns_, chip_ns_ + cost_ns);
    return chip_ns_;
}

void MonotonicClock::end_access() {
    while (monotonic_ns() < deadline_ns_) {
    }
}

}  // namespace kelpor::sim
