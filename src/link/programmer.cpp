#include "link/programmer.h"

#include <algorithm>
#include <stdexcept>

#include "link/lines_programmer.h"

namespace kelpor::link {
namespace {

// The oldest instruction on its way done; whether it clocked in an answer, and what it gave.
struct Taken {
    bool answered = false;
    Answer answer;
};

Taken take_oldest(Run& run) {
    RunState& s = run.state;
    if (s.on_the_way == 0) throw std::logic_error("an answer taken with nothing on its way");
    const bool answered = (s.answering & 1U) != 0;
    const Answer answer = programmer_of(run).answer(s.page_buffer);
    s.answering >>= 1;
    --s.on_the_way;
    return {answered, answer};
}

// The oldest on its way that answers, those before it done.
Answer take_answering(Run& run) {
    for (;;) {
        const Taken taken = take_oldest(run);
        if (taken.answered) return taken.answer;
    }
}

void count_on_the_way(Run& run, bool answers) {
    RunState& s = run.state;
    if (answers) s.answering |= std::uint64_t{1} << s.on_the_way;
    ++s.on_the_way;
}

void check_room(const RunState& s) {
    if (s.on_the_way >= kMostOnTheWay)
        throw std::logic_error("more instructions on their way than kept");
}

}  // namespace

Programmer& programmer_of(Run& run) {
    if (run.state.programmer) return *run.state.programmer;
    if (!run.lines) run.lines = std::make_unique<LinesProgrammer>(run);
    return *run.lines;
}

Capabilities capabilities_of(Run& run) { return programmer_of(run).capabilities(); }

void send_instruction(Run& run, const Instruction& instruction) {
    check_room(run.state);
    programmer_of(run).send(instruction);
    count_on_the_way(run, instruction.answers());
}

void send_checked_write(Run& run, const CheckedWrite& write) {
    check_room(run.state);
    programmer_of(run).send(write);
    count_on_the_way(run, true);
}

void take_answer(Run& run) { run.state.spi_in = take_answering(run).byte; }

Answer take_checked_write(Run& run) {
    const Answer answer = take_answering(run);
    run.state.spi_in = answer.byte;
    return answer;
}

bool room_on_the_way(Run& run) {
    RunState& s = run.state;
    const std::size_t depth = std::clamp<std::size_t>(capabilities_of(run).depth, 1, kMostOnTheWay);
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
