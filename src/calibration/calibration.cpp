#include "calibration/calibration.h"

#include <algorithm>
#include <string>

#include "link/delay.h"
#include "link/event_wait.h"
#include "link/phases.h"
#include "link/port_lines.h"
#include "run/console.h"
#include "run/exits.h"
#include "run/messages.h"

namespace kelpor::calibration {
namespace {

[[noreturn]] void timer_refused(Run& run) {
    print_text(run, msg_timer_not_supported);
    exit_program(run, kExitNoTimer);
}

// One interval on the candidate in delay_count.
std::uint16_t count_one_interval(Run& run) {
    RunState& s = run.state;
    s.timer_flag = 0;
    if (!run.platform.request_event_wait(kIntervalMicroseconds, s.timer_flag)) timer_refused(run);
    link::PendingEventWait pending(run);
    const std::uint16_t count = count_delays_in_interval(run);
    pending.ended();
    return count;
}

struct Measurement {
    std::uint16_t count;
    bool disturbed;  // every try was
};

// The candidate in delay_count, measured again while its interval is disturbed.
Measurement measure_candidate(Run& run) {
    std::uint16_t smallest = 0xFFFF;
    for (int repeats = 0;; ++repeats) {
        const std::uint16_t count = count_one_interval(run);
        if (!run.platform.event_wait_disturbed()) return {count, false};
        smallest = std::min(smallest, count);
        if (repeats == kDisturbedRepeats) return {smallest, true};
    }
}

void note_disturbed(Run& run, int measurements) {
    run.platform.note("calibration: " + std::to_string(measurements) + " of its measurements " +
                      (measurements == 1 ? "was" : "were") + " disturbed on each of " +
                      std::to_string(kDisturbedRepeats + 1) +
                      " tries (the machine is busy), so the link's delays may be longer than "
                      "calibrated");
}

}  // namespace

std::uint16_t count_delays_in_interval(Run& run) {
    std::uint16_t count = 0;
    std::uint64_t work = 0;
    const std::uint64_t weight =
        std::max<std::uint64_t>(run.state.delay_count, 1) + kPortWriteWeight;
    do {
        link::unit_delay(run);
        link::sck_low(run);
        if (count != 0xFFFF) ++count;
        work += weight;
        if (work > kIntervalWorkBound) timer_refused(run);
    } while ((run.state.timer_flag.load() & kEventWaitEnded) == 0);
    return count;
}

void calibrate_delay(Run& run) {
    RunState& s = run.state;
    std::uint16_t candidate = s.delay_count;
    int kept_disturbed = 0;
    for (;;) {
        s.delay_count = candidate;
        const Measurement measured = measure_candidate(run);
        if (measured.disturbed) ++kept_disturbed;
        const std::uint16_t count = measured.count;
        if (count == s.cal_target) break;
        s.cal_step = static_cast<std::uint16_t>(s.cal_step >> 1);
        --s.cal_rounds;
        if (count > s.cal_target) {  // the delay is too short
            if (s.cal_rounds == 0) {
                ++candidate;
                break;
            }
            candidate = static_cast<std::uint16_t>(candidate + s.cal_step);
        } else {  // the delay is too long
            if (s.cal_rounds == 0) break;
            candidate = static_cast<std::uint16_t>(candidate - s.cal_step);
        }
    }
    s.delay_count = candidate;
    if (kept_disturbed != 0) note_disturbed(run, kept_disturbed);
    link::time_calibrated_loop(run);
}

}  // namespace kelpor::calibration
