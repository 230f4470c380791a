#include "link/delay.h"

#include <algorithm>

namespace kelpor::link {
namespace {

// Volatile, so every iteration loads and stores them: the loop cannot be folded into
// arithmetic, and its cost does not depend on what the compiler knows about the count.
volatile std::uint32_t g_ticks = 0;
volatile std::uint32_t g_mix = 1;

}  // namespace

void busy_loop(std::uint32_t iterations) {
    for (std::uint32_t i = iterations; i != 0; --i) {
        g_ticks = g_ticks + 1;
        // A short chain of dependent arithmetic gives one iteration a few nanoseconds on
        // today's PCs, which keeps calibrated counts in the hundreds to thousands.
        std::uint32_t m = g_mix;
        m = m * 2654435761u + 1u;
        m ^= m >> 15;
        m = m * 2246822519u + 1u;
        m ^= m >> 13;
        g_mix = m;
    }
}

std::uint32_t busy_loop_ticks() { return g_ticks; }

void unit_delay(Run& run) { busy_loop(std::max<std::uint32_t>(run.state.delay_count, 1)); }

void half_delay(Run& run) { busy_loop(std::max<std::uint32_t>(run.state.delay_count >> 1, 1)); }

void long_delay(Run& run) {
    for (int i = 0; i < kLongDelayUnits; ++i) unit_delay(run);
}

}  // namespace kelpor::link
