// A port device in front of the simulated chip that watches SCK as the chip sees it. Each edge
// is timed on the chip's own clock (the monotonic clock in whole microseconds) once the write
// that makes it has reached the chip, and only while RESET is high (the chip ignores SCK
// otherwise). A high phase with a status read in it is a receive phase, one without a send
// phase; a low phase runs from a falling edge to the next rising one. Observing changes
// nothing the chip does.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "device/port_device.h"
#include "sim/clock.h"

namespace kelpor::bench {

struct SckPhases {
    std::vector<double> send_high_us;
    std::vector<double> receive_high_us;
    std::vector<double> low_us;
};

class SckObserver final : public device::PortDevice {
  public:
    explicit SckObserver(std::unique_ptr<device::PortDevice> chip) : chip_(std::move(chip)) {}

    void write_data(std::uint8_t value) override;
    std::uint8_t read_status() override;
    std::uint16_t base() const override { return chip_->base(); }
    void finish() override { chip_->finish(); }

    const SckPhases& phases() const { return phases_; }

  private:
    std::unique_ptr<device::PortDevice> chip_;
    sim::MonotonicClock clock_;
    std::uint8_t data_ = 0x00;
    std::optional<std::uint64_t> rose_at_;
    std::optional<std::uint64_t> fell_at_;
    bool read_while_high_ = false;
    SckPhases phases_;
};

}  // namespace kelpor::bench
