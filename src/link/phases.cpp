#include "link/phases.h"

#include <algorithm>
#include <limits>

#include "link/delay.h"
#include "link/link.h"
#include "link/port_lines.h"
#include "text/number.h"

namespace kelpor::link {
namespace {

SckPhases& phases_of(Run& run) { return link_of(run).lines.phases; }

bool data_sheet_timing(Run& run) { return phases_of(run).xtal_hz != 0; }

// What reading the clock adds to a timed access: the least between two readings.
std::uint64_t clock_cost_ns(Run& run) {
    std::uint64_t least = std::numeric_limits<std::uint64_t>::max();
    for (int i = 0; i < kTimedAccesses; ++i) {
        const std::uint64_t start = run.platform.clock_ns();
        least = std::min(least, run.platform.clock_ns() - start);
    }
    return least;
}

template <typename Access>
std::uint32_t least_access_ns(Run& run, std::uint64_t clock_cost, Access&& access) {
    std::uint64_t least = std::numeric_limits<std::uint64_t>::max();
    for (int i = 0; i < kTimedAccesses; ++i) {
        const std::uint64_t start = run.platform.clock_ns();
        access();
        least = std::min(least, run.platform.clock_ns() - start);
    }
    const std::uint64_t ns = least > clock_cost ? least - clock_cost : 0;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(ns, UINT32_MAX));
}

// One busy-loop iteration in picoseconds as calibration gives it: cal_target counted
// iterations, each a unit delay and a data-register write that moves no line, fill the
// calibration's 10 ms. Its writes cost what they cost then, not the least of them.
std::uint64_t calibrated_iteration_ps(const RunState& s, const SckPhases& p) {
    const std::uint64_t counted_ps =
        std::uint64_t{kCalibratedMicroseconds} * 1000000 / s.cal_target;
    const std::uint64_t write_ps = std::uint64_t{p.kept_write_ns} * 1000;
    const std::uint64_t loop_ps = counted_ps > write_ps ? counted_ps - write_ps : 0;
    return loop_ps / std::max<std::uint16_t>(s.delay_count, 1);
}

// One busy-loop iteration in picoseconds as a phase's padding spends it: the least of many runs
// of the loop alone, each timed by the platform's clock, less the clock's own least; 0 where
// the clock sees none of it.
std::uint64_t timed_iteration_ps(Run& run, std::uint64_t clock_cost) {
    std::uint64_t least = std::numeric_limits<std::uint64_t>::max();
    for (int i = 0; i < kTimedLoops; ++i) {
        const std::uint64_t start = run.platform.clock_ns();
        busy_loop(kTimedLoopIterations);
        least = std::min(least, run.platform.clock_ns() - start);
    }
    const std::uint64_t ns = least > clock_cost ? least - clock_cost : 0;
    return ns * 1000 / kTimedLoopIterations;
}

// The shorter of the two, at least 1 ps: where accesses vary, calibration's share of the
// writes is more than their least, and its iterations seem longer than they are.
std::uint64_t iteration_ps(Run& run, const SckPhases& p, std::uint64_t clock_cost) {
    const std::uint64_t calibrated = calibrated_iteration_ps(run.state, p);
    const std::uint64_t timed = timed_iteration_ps(run, clock_cost);
    return std::max<std::uint64_t>(timed == 0 ? calibrated : std::min(timed, calibrated), 1);
}

// The iterations that make a phase of `phase_ns` out of accesses of `accesses_ns`, rounded up.
std::uint64_t padding(std::uint64_t phase_ns, std::uint64_t accesses_ns, std::uint64_t iteration) {
    if (accesses_ns >= phase_ns) return 0;
    return ((phase_ns - accesses_ns) * 1000 + iteration - 1) / iteration;
}

void pad(std::uint64_t iterations) {
    for (; iterations > UINT32_MAX; iterations -= UINT32_MAX) busy_loop(UINT32_MAX);
    if (iterations != 0) busy_loop(static_cast<std::uint32_t>(iterations));
}

// A phase's padding where a crystal is named; else H, and U after it where `with_unit`, each
// with what keeps it to its calibrated time.
void phase(Run& run, std::uint64_t padding, bool with_unit) {
    const SckPhases& p = phases_of(run);
    if (data_sheet_timing(run)) {
        pad(padding);
        return;
    }
    half_delay(run);
    pad(p.extra_half);
    if (with_unit) {
        unit_delay(run);
        pad(p.extra_unit);
    }
}

// The iterations more that bring `iterations` of `now_ps` each back to as many of `then_ps`.
std::uint64_t made_up(std::uint64_t iterations, std::uint64_t then_ps, std::uint64_t now_ps) {
    return (iterations * then_ps + now_ps - 1) / now_ps - iterations;
}

}  // namespace

void time_calibrated_loop(Run& run) {
    phases_of(run).calibrated_loop_ps = timed_iteration_ps(run, clock_cost_ns(run));
}

void keep_calibrated_delays(Run& run) {
    SckPhases& p = phases_of(run);
    p.extra_half = p.extra_unit = 0;
    if (run.platform.crystal_hz() != 0 || p.calibrated_loop_ps == 0) return;
    const std::uint64_t now = timed_iteration_ps(run, clock_cost_ns(run));
    if (now == 0 || now * kMarginTenths >= p.calibrated_loop_ps * 10) return;
    const std::uint64_t unit = std::max<std::uint16_t>(run.state.delay_count, 1);
    const std::uint64_t half = std::max<std::uint16_t>(run.state.delay_count >> 1, 1);
    p.extra_half = made_up(half, p.calibrated_loop_ps, now);
    p.extra_unit = made_up(unit, p.calibrated_loop_ps, now);
}

void time_sck_phases(Run& run) {
    RunState& s = run.state;
    SckPhases& p = phases_of(run);
    p.xtal_hz = run.platform.crystal_hz();
    if (!data_sheet_timing(run)) return;
    const std::uint64_t clock_cost = clock_cost_ns(run);
    p.kept_write_ns = least_access_ns(run, clock_cost, [&] { write_shadow(run); });
    // An even number of them: MOSI ends as it began.
    p.moving_write_ns = least_access_ns(run, clock_cost, [&] {
        s.port_shadow ^= kMosi;
        write_shadow(run);
    });
    p.read_ns = least_access_ns(run, clock_cost, [&] { run.platform.port_in(s.status_port); });
    const std::uint64_t clocks = s.part->min_sck_phase_clocks * kMarginTenths;
    const std::uint64_t phase_ns = (clocks * 100000000 + p.xtal_hz - 1) / p.xtal_hz;
    const std::uint64_t iteration = iteration_ps(run, p, clock_cost);
    const std::uint64_t kept = p.kept_write_ns, moving = p.moving_write_ns, read = p.read_ns;
    p.pad_low_moving_mosi = padding(phase_ns, 2 * moving, iteration);
    p.pad_low_keeping_mosi = padding(phase_ns, kept + moving, iteration);
    p.pad_low_receive = padding(phase_ns, moving, iteration);
    p.pad_high_send = padding(phase_ns, moving, iteration);
    p.pad_high_receive = padding(phase_ns, read + moving, iteration);
}

std::uint64_t reset_settle_ns(const parts::Part& part, std::uint32_t crystal_hz) {
    const std::uint64_t hz = crystal_hz != 0 ? crystal_hz : text::kSlowestXtalHz;
    const std::uint64_t ns = std::uint64_t{part.reset_settle_us} * 1000 +
                             (part.reset_settle_clocks * 1'000'000'000ULL + hz - 1) / hz;
    return (ns * kMarginTenths + 9) / 10;
}

ProgrammingSetup programming_setup(Run& run) {
    return programming_setup(*run.state.part, run.state.cal_target, run.platform.crystal_hz());
}

ProgrammingSetup programming_setup(const parts::Part& part, std::uint16_t cal_target,
                                   std::uint32_t crystal_hz) {
    const std::uint32_t unit_ns = kCalibratedMicroseconds * 1000 / cal_target;
    ProgrammingSetup setup{
        .device_code = part.device_code,
        .flash_size = part.flash.size,
        .frame = parts::instruction_length(part),
        .settle_us = static_cast<std::uint32_t>((reset_settle_ns(part, crystal_hz) + 999) / 1000),
        .low_ns = unit_ns / 2,
        .high_send_ns = unit_ns / 2 + unit_ns,
        .high_receive_ns = unit_ns / 2,
        .xtal_hz = crystal_hz};
    if (crystal_hz != 0) {
        const std::uint64_t clocks = part.min_sck_phase_clocks * kMarginTenths;
        const auto phase_ns =
            static_cast<std::uint32_t>((clocks * 100000000 + crystal_hz - 1) / crystal_hz);
        setup.low_ns = setup.high_send_ns = setup.high_receive_ns = phase_ns;
    }
    return setup;
}

void low_phase_before_send(Run& run, bool mosi_moves) {
    const SckPhases& p = phases_of(run);
    phase(run, mosi_moves ? p.pad_low_moving_mosi : p.pad_low_keeping_mosi, false);
}
void low_phase_before_receive(Run& run) { phase(run, phases_of(run).pad_low_receive, false); }
void high_phase_send(Run& run) { phase(run, phases_of(run).pad_high_send, true); }
void high_phase_receive(Run& run) { phase(run, phases_of(run).pad_high_receive, false); }

}  // namespace kelpor::link
