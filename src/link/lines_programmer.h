// The printer port's lines as the run's programmer: each instruction bit-banged as it is sent
// (spi.h), through port_out and port_in with the calibrated delays, its answer clocked in on the
// way, so that it is done before the next is sent. RESET is a bit of the data register, the long
// delay follows it up and down (up, at least the part's settle on the platform's clock), and a
// wait is the platform's event wait in unit delays.
#pragma once

#include <array>
#include <cstdint>

#include "link/phases.h"
#include "run/run_state.h"

namespace kelpor::link {

class LinesProgrammer final : public Programmer {
  public:
    explicit LinesProgrammer(Run& run) : run_(run) {}

    // Any bytes, a page read, one at a time; every byte written is read back by the program.
    Capabilities capabilities() override {
        return {.lengths = 1U << 3 | 1U << 4, .raw_bytes = true, .pages = true, .depth = 1};
    }
    // The lines time themselves and take nothing of the setup.
    void raise_reset(const ProgrammingSetup& setup) override;
    void send(const Instruction& instruction) override;
    void send(const CheckedWrite& write) override;
    Answer answer(std::span<std::uint8_t> page) override;
    void hold(std::uint32_t microseconds) override;
    void release() override;

    SckPhases phases;

  private:
    Run& run_;
    std::uint16_t page_in_ = 0;  // of the instruction sent
    std::array<std::uint8_t, parts::kLargestPage> page_{};
};

}  // namespace kelpor::link
