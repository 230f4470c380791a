#include "sck_meter.h"

namespace kelpor::bench {

void SckMeter::pins_changed(const sim::PinChange& change) {
    const std::uint64_t now = change.time_us;
    if (!change.after.reset) {
        rose_at_.reset();
        fell_at_.reset();
        return;
    }
    if (change.after.sck == change.before.sck) return;
    if (change.after.sck) {
        if (fell_at_) phases_.low_us.push_back(static_cast<double>(now - *fell_at_));
        rose_at_ = now;
        read_while_high_ = false;
    } else {
        if (rose_at_) {
            auto& phases = read_while_high_ ? phases_.receive_high_us : phases_.send_high_us;
            phases.push_back(static_cast<double>(now - *rose_at_));
        }
        fell_at_ = now;
    }
}

void SckMeter::status_read(std::uint64_t, const sim::Pins& pins) {
    if (rose_at_ && pins.sck) read_while_high_ = true;
}

}  // namespace kelpor::bench
