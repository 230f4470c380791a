#include "sck_observer.h"

#include "device/pinout.h"

namespace kelpor::bench {

void SckObserver::write_data(std::uint8_t value) {
    chip_->write_data(value);
    const std::uint64_t now = clock_.now_us();
    const std::uint8_t old = data_;
    data_ = value;
    if ((value & device::kCable.reset) == 0) {
        rose_at_.reset();
        fell_at_.reset();
        return;
    }
    if (((value ^ old) & device::kCable.sck) == 0) return;
    if ((value & device::kCable.sck) != 0) {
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

std::uint8_t SckObserver::read_status() {
    const std::uint8_t status = chip_->read_status();
    if (rose_at_ && (data_ & device::kCable.sck) != 0) read_while_high_ = true;
    return status;
}

}  // namespace kelpor::bench
