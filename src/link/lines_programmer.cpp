#include "link/lines_programmer.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

#include "link/delay.h"
#include "link/event_wait.h"
#include "link/phases.h"
#include "link/port_lines.h"
#include "link/spi.h"

namespace kelpor::link {
namespace {

// At least `us` with the lines as they stand, timed by the platform's event wait rather than by
// the calibrated loop alone: the loop can run faster than it did when it was calibrated (a core
// no longer shared, a clock speeding up), and an erase cut short by RESET's fall is not seen
// until the chip is read. Each iteration is a unit delay and a port write (SCK low already), so
// that a signal still ends the run there. Where the platform refuses the wait, the calibrated
// count of iterations stands in; where the interval never ends, the wait gives up after a
// hundred times that count.
void wait_cycle(Run& run, std::uint32_t us) {
    RunState& s = run.state;
    const std::uint64_t counted =
        (std::uint64_t{us} * s.cal_target + kCalibratedMicroseconds - 1) / kCalibratedMicroseconds;
    s.timer_flag = 0;
    if (!run.platform.request_event_wait(us, s.timer_flag)) {
        for (std::uint64_t i = 0; i < counted; ++i) {
            unit_delay(run);
            sck_low(run);
        }
        return;
    }
    PendingEventWait pending(run);
    for (std::uint64_t i = 0; (s.timer_flag.load() & kEventWaitEnded) == 0 && i < 100 * counted;
         ++i) {
        unit_delay(run);
        sck_low(run);
    }
    if ((s.timer_flag.load() & kEventWaitEnded) != 0) pending.ended();
}

// The long delay is unit delays alone, which shrink on a port whose accesses take most of the
// calibrated iteration: where the platform's clock shows RESET high for less than the settle,
// this adds a unit delay and a write each turn, as calibration counted them, until RESET has
// been high that long, for at most the turns that calibration says fill the settle. A clock
// that has not moved since RESET rose gives no time.
void settle(Run& run, std::uint64_t rose_at) {
    const std::uint64_t ns = reset_settle_ns(*run.state.part, run.platform.crystal_hz());
    const std::uint64_t counted_ns = std::uint64_t{kCalibratedMicroseconds} * 1000;
    const std::uint64_t turns = (ns * run.state.cal_target + counted_ns - 1) / counted_ns;
    for (std::uint64_t i = 0; i < turns; ++i) {
        const std::uint64_t now = run.platform.clock_ns();
        if (now == rose_at || now - rose_at >= ns) return;
        unit_delay(run);
        sck_low(run);
    }
}

}  // namespace

void LinesProgrammer::raise_reset(const ProgrammingSetup& /*setup*/) {
    keep_calibrated_delays(run_);
    run_.state.port_shadow = kReset;
    write_shadow(run_);
    const std::uint64_t rose_at = run_.platform.clock_ns();
    time_sck_phases(run_);
    long_delay(run_);
    settle(run_, rose_at);
}

void LinesProgrammer::send(const Instruction& instruction) {
    RunState& s = run_.state;
    for (std::size_t i = 0; i < instruction.length; ++i) {
        if ((instruction.clocked_in >> i) & 1U) {
            spi_receive_byte(run_);
        } else {
            s.spi_out = instruction.bytes[i];
            spi_send_byte(run_);
        }
    }
    page_in_ = std::min<std::uint16_t>(instruction.page_in, parts::kLargestPage);
    for (std::size_t i = 0; i < page_in_; ++i) {
        spi_receive_byte(run_);
        page_[i] = s.spi_in;
    }
}

void LinesProgrammer::send(const CheckedWrite& /*write*/) {
    throw std::logic_error("the port's lines given a checked write");
}

Answer LinesProgrammer::answer(std::span<std::uint8_t> page) {
    std::copy_n(page_.begin(), std::min<std::size_t>(page_in_, page.size()), page.begin());
    page_in_ = 0;
    return {.byte = run_.state.spi_in};
}

void LinesProgrammer::hold(std::uint32_t microseconds) { wait_cycle(run_, microseconds); }

void LinesProgrammer::release() {
    run_.platform.port_out(run_.state.data_port, 0x00);
    long_delay(run_);
}

}  // namespace kelpor::link
