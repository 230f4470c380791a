// The test double of a programmer of its own clock (an Arduino as ISP): the Programmer a
// platform offers (Platform::programmer), in front of a simulated chip whose pins it drives as
// such a programmer does, on a stepped clock. Each instruction is clocked into the chip as it is
// sent (a programmer goes on at once with the bytes it has), and its answer is kept until taken;
// the clock then moves by `us_per_instruction` (the serial line's time, 3125 us at 19200 baud),
// so a test chooses whether the chip's byte write is over by the next instruction.
//
// By default it takes what the stock sketch takes: four-byte instructions, the byte an answer
// is clocked in for sent as 00h, no page read, no checked write. A test may give it the
// capabilities of KELPOR's firmware instead (any bytes, pages, checked writes, which it then
// makes on the chip itself as the firmware does). It keeps what a test holds the program to: the
// calls in order, how many instructions were ever on their way at once, and any call its
// contract does not allow.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "four_byte_programmer.h"
#include "platform/programmer.h"
#include "sim/chip.h"
#include "stepped_clock.h"

namespace kelpor::test {

class TestProgrammer final : public ::kelpor::Programmer {
  public:
    TestProgrammer(sim::Chip& chip, SteppedClock& clock) : wire_(chip), clock_(clock) {}

    // --- what the test arranges
    std::size_t on_the_way_at_once = 1;  // Capabilities::depth
    // Told of each call as it begins, as calls shows it, before it does anything: a test may end
    // the run there (TestPlatform::end_run), as a signal or a failure would.
    std::function<void(const std::string& call)> before_call;
    std::uint32_t us_per_instruction = 0;
    // What it takes beside the depth: the stock sketch's unless the test says otherwise.
    Capabilities takes{.lengths = 1U << 4, .own_sck = true};
    // KELPOR's firmware's: any bytes of three- and four-byte parts, pages, checked writes, the
    // SCK phases asked.
    void take_as_the_firmware() {
        takes = {
            .lengths = 1U << 3 | 1U << 4, .raw_bytes = true, .pages = true, .checks_writes = true};
    }

    // --- what the test observes
    // "enter E1 8192", "send 40 01 23 5A", "check 40 01 23 5A, 20 01 23 00 for 5A", "answer",
    // "wait 550000", "leave"; capabilities() is not kept.
    std::vector<std::string> calls;
    std::size_t most_on_the_way = 0;
    std::vector<std::string> misuses;  // each call the contract does not allow, and why
    bool in_programming_mode() const { return entered_; }

    // --- Programmer
    Capabilities capabilities() override;
    void raise_reset(const ProgrammingSetup& setup) override;
    void send(const Instruction& instruction) override;
    void send(const CheckedWrite& write) override;
    Answer answer(std::span<std::uint8_t> page) override;
    void hold(std::uint32_t microseconds) override;
    void release() override;

  private:
    struct Kept {
        Answer answer;
        std::vector<std::uint8_t> page;
    };
    void call(const std::string& what);
    void check_sent(const std::string& what);
    Kept clock_in(const Instruction& instruction);
    Kept checked(const CheckedWrite& write);

    FourByteProgrammer<sim::Chip> wire_;
    SteppedClock& clock_;
    std::deque<Kept> answers_;
    bool entered_ = false;
    bool write_failed_ = false;  // a checked write did not read back: the later ones are skipped
};

}  // namespace kelpor::test
