// Fits delay_count to the speed of the machine: a binary search, at most 16 measurements of
// how many (unit delay + port write) iterations fill one 10 ms event interval, for the count
// at which cal_target of them do. Port writes during calibration are all 0x00.
//
// A measurement whose interval the platform reports as disturbed (it ended late, so it
// counted too many) is not counted: the candidate is measured again, up to kDisturbedRepeats
// times, and where every try was disturbed the smallest count stands (the nearest, and still
// too many, so the delay can only come out longer) and the platform notes it. Where no
// interval is disturbed the search is exactly the one above. A run that ends inside an
// interval cancels it, so that nothing sets timer_flag once the record has ended.
#pragma once

#include <cstdint>

#include "link/delay.h"
#include "run/run_state.h"

namespace kelpor::calibration {

inline constexpr std::uint32_t kIntervalMicroseconds = link::kCalibratedMicroseconds;

// How often one candidate is measured again after a disturbed interval.
inline constexpr int kDisturbedRepeats = 7;

// An interval is given up as never ending once the loop has done the work of this many busy
// iterations, each counted iteration weighing delay_count plus kPortWriteWeight: about a second
// or two on today's PCs, a hundred times the interval. It then ends the run as a refused timer.
inline constexpr std::uint64_t kIntervalWorkBound = std::uint64_t{1} << 28;
inline constexpr std::uint64_t kPortWriteWeight = 256;

// Leaves delay_count between 1 and 32768, or ends the run (timer refused: exit 9).
void calibrate_delay(Run& run);

// Counts iterations until bit 7 of timer_flag is set; saturates at 65535.
std::uint16_t count_delays_in_interval(Run& run);

}  // namespace kelpor::calibration
