// The delays all link timing rests on. Each is a count of iterations of one busy loop; the
// calibration tunes delay_count so that one counted iteration (a unit delay and a port write)
// lasts 10 ms / cal_target. U is one unit_delay, H one half_delay (U / 2, within one
// iteration). No clock is read here.
#pragma once

#include <cstdint>

#include "run/run_state.h"

namespace kelpor::link {

inline constexpr int kLongDelayUnits = 40000;

// The time that cal_target counted iterations fill once calibrated, in microseconds.
inline constexpr std::uint32_t kCalibratedMicroseconds = 10000;

void unit_delay(Run& run);  // max(delay_count, 1) iterations
void half_delay(Run& run);  // max(delay_count / 2, 1) iterations
void long_delay(Run& run);  // 40000 unit delays

// Runs the busy loop; its work cannot be removed or folded by the optimiser.
void busy_loop(std::uint32_t iterations);

// Iterations the busy loop has run in this process, so that delays can be measured in them.
std::uint32_t busy_loop_ticks();

}  // namespace kelpor::link
