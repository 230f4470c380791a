// The test double of a programmer of whole instructions (an Arduino as ISP): the instruction
// exchange a platform offers (Platform::instruction_port), in front of a simulated chip whose
// pins it drives as such a programmer does, on a stepped clock. Each instruction is clocked into
// the chip as it is sent, as a programmer with its bytes goes on at once, and its fourth answer
// kept until it is taken; the clock then moves by `us_per_instruction` (the serial line's time,
// 3125 us at 19200 baud), so a test chooses whether the chip's byte write is over by the next
// instruction. It keeps what a test holds the program to: the calls in order, how many
// instructions were ever on their way at once, and any call its contract does not allow.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "four_byte_programmer.h"
#include "platform/instruction_port.h"
#include "sim/chip.h"
#include "stepped_clock.h"

namespace kelpor::test {

class TestProgrammer final : public InstructionPort {
  public:
    TestProgrammer(sim::Chip& chip, SteppedClock& clock) : wire_(chip), clock_(clock) {}

    // --- what the test arranges
    std::size_t on_the_way_at_once = 1;  // depth()
    std::uint32_t us_per_instruction = 0;

    // --- what the test observes
    // "enter E1 8192", "send 40 01 23 5A", "answer", "wait 550000", "leave"; depth() is not kept.
    std::vector<std::string> calls;
    std::size_t most_on_the_way = 0;
    std::vector<std::string> misuses;  // a call the contract does not allow, said why
    bool in_programming_mode() const { return entered_; }

    // --- InstructionPort
    std::size_t depth() override { return on_the_way_at_once; }
    void enter(std::uint8_t device_code, std::uint32_t flash_size) override;
    void send(const std::array<std::uint8_t, 4>& instruction) override;
    std::uint8_t answer() override;
    void wait(std::uint32_t microseconds) override;
    void leave() override;

  private:
    void call(const std::string& what);
    std::uint8_t clock_in(const std::array<std::uint8_t, 4>& instruction);

    FourByteProgrammer<sim::Chip> wire_;
    SteppedClock& clock_;
    std::deque<std::uint8_t> answers_;
    bool entered_ = false;
};

}  // namespace kelpor::test
