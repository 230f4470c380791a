/*
 * Keeps the instructions on their way as a count, on_the_way, and a mask, answering, whose bit 0
 * stands for the oldest. Sending marks the bit at the count's index and taking shifts the mask
 * down, so both must change together. The transport is picked anew from RunState at each call.
 */
#include "link/transport.h"

#include <stdexcept>

namespace kelpor::link {
namespace {

// The oldest instruction on its way done; whether it clocked in an answer, and the byte.
struct Taken {
    bool answered;
    std::uint8_t byte;
};

Taken take_oldest(Run& run) {
    RunState& s = run.state;
    if (s.on_the_way == 0) throw std::logic_error("an answer taken with nothing on its way");
    const bool answered = (s.answering & 1U) != 0;
    const std::uint8_t byte = transport_of(s).answer(run);
    s.answering >>= 1;
    --s.on_the_way;
    return {answered, byte};
}

}  // namespace

const Transport& transport_of(const RunState& s) {
    return s.programmer ? programmer_transport() : lines_transport();
}

void send_instruction(Run& run, const Instruction& instruction) {
    RunState& s = run.state;
    // The mask has a bit for each of 32 instructions; one more would shift past its end.
    if (s.on_the_way >= 32) throw std::logic_error("more instructions on their way than kept");
    transport_of(s).send(run, instruction);
    // With two on their way, an answering third sets bit 2, which reaches bit 0 once those two are
    // taken.
    if (instruction.answers()) s.answering |= 1U << s.on_the_way;
    ++s.on_the_way;
}

void take_answer(Run& run) {
    for (;;) {
        const Taken taken = take_oldest(run);
        if (taken.answered) {
            run.state.spi_in = taken.byte;
            return;
        }
    }
}

bool room_on_the_way(Run& run) {
    RunState& s = run.state;
    const std::size_t depth = transport_of(s).depth(run);
    while (s.on_the_way >= depth && (s.answering & 1U) == 0) take_oldest(run);
    return s.on_the_way < depth;
}

void drop_on_the_way(Run& run) {
    while (run.state.on_the_way != 0) take_oldest(run);
}

void exchange(Run& run, const Instruction& instruction) {
    drop_on_the_way(run);
    send_instruction(run, instruction);
    if (instruction.answers())
        take_answer(run);
    else
        drop_on_the_way(run);
}

}  // namespace kelpor::link
