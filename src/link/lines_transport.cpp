// The printer port's lines as a transport: each instruction bit-banged as it is sent (spi.h),
// its answer clocked into spi_in on the way, and a page read's bytes into page_buffer, so that
// it is done before the next is sent.
#include <cstddef>

#include "link/delay.h"
#include "link/event_wait.h"
#include "link/phases.h"
#include "link/port_lines.h"
#include "link/spi.h"
#include "link/transport.h"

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

class LinesTransport final : public Transport {
  public:
    std::size_t depth(Run& /*run*/) const override { return 1; }
    bool sends_any_bytes() const override { return true; }
    bool takes_pages() const override { return true; }

    void raise_reset(Run& run) const override {
        run.state.port_shadow = kReset;
        write_shadow(run);
        time_sck_phases(run);
        long_delay(run);
    }

    void send(Run& run, const Instruction& instruction) const override {
        for (std::size_t i = 0; i < instruction.length; ++i) {
            if ((instruction.clocked_in >> i) & 1U) {
                spi_receive_byte(run);
            } else {
                run.state.spi_out = instruction.bytes[i];
                spi_send_byte(run);
            }
        }
        for (std::size_t i = 0; i < instruction.page_in; ++i) {
            spi_receive_byte(run);
            run.state.page_buffer[i] = run.state.spi_in;
        }
    }

    std::uint8_t answer(Run& run) const override { return run.state.spi_in; }

    void hold(Run& run, std::uint32_t microseconds) const override {
        wait_cycle(run, microseconds);
    }

    void release(Run& run) const override {
        run.platform.port_out(run.state.data_port, 0x00);
        long_delay(run);
    }
};

}  // namespace

const Transport& lines_transport() {
    static const LinesTransport transport;
    return transport;
}

}  // namespace kelpor::link
