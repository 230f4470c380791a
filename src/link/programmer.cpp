/*
 * Sends instructions to the run's programmer and takes them back oldest first. Each send records
 * in on_the_way whether an answer is due, and take_oldest matches one programmer answer to one
 * such record, so the two must advance together. The routines that want an answer pass over the
 * writes ahead of it; exchange empties the queue first.
 */
#include "link/programmer.h"

#include <algorithm>
#include <stdexcept>

#include "link/link.h"

namespace kelpor::link {
namespace {

// The oldest instruction on its way done; whether it clocked in an answer, and what it gave.
struct Taken {
    bool answered = false;
    Answer answer;
};

// The programmer is asked even for an instruction that clocks in nothing, which keeps it in step
// with on_the_way.
Taken take_oldest(Run& run) {
    OnTheWay& on_the_way = link_of(run).on_the_way;
    if (on_the_way.count() == 0) throw std::logic_error("an answer taken with nothing on its way");
    const Answer answer = programmer_of(run).answer(run.state.page_buffer);
    if (run.platform.logs_instructions()) run.platform.answer_taken(answer, run.state.page_buffer);
    return {on_the_way.taken(), answer};
}

// The oldest on its way that answers, those before it done.
Answer take_answering(Run& run) {
    for (;;) {
        const Taken taken = take_oldest(run);
        if (taken.answered) return taken.answer;
    }
}

}  // namespace

// Made on first use, then kept in the run, so later calls find the same queue.
Link& link_of(Run& run) {
    if (!run.link) run.link = std::make_shared<Link>(run);
    return *run.link;
}

Programmer& programmer_of(Run& run) {
    if (run.state.programmer) return *run.state.programmer;
    return link_of(run).lines;
}

OnTheWay& on_the_way_of(Run& run) { return link_of(run).on_the_way; }

GoneOut& gone_out_of(Run& run) { return link_of(run).gone_out; }

Capabilities capabilities_of(Run& run) { return programmer_of(run).capabilities(); }

void send_instruction(Run& run, const Instruction& instruction) {
    link_of(run).on_the_way.sent(instruction.answers());
    if (run.platform.logs_instructions()) run.platform.instruction_sent(instruction);
    programmer_of(run).send(instruction);
}

void send_checked_write(Run& run, const CheckedWrite& write) {
    link_of(run).on_the_way.sent(true);
    if (run.platform.logs_instructions()) run.platform.instruction_sent(write);
    programmer_of(run).send(write);
}

void take_answer(Run& run) { run.state.spi_in = take_answering(run).byte; }

Answer take_checked_write(Run& run) {
    const Answer answer = take_answering(run);
    run.state.spi_in = answer.byte;
    return answer;
}

bool room_on_the_way(Run& run) {
    const OnTheWay& on_the_way = link_of(run).on_the_way;
    // A reported depth of 0 counts as 1, or an empty queue would have no room. At depth 4, a write
    // followed by three reads gives up the write and leaves room; four reads leave none.
    const std::size_t depth = std::clamp<std::size_t>(capabilities_of(run).depth, 1, kMostOnTheWay);
    while (on_the_way.count() >= depth && !on_the_way.oldest_answers()) take_oldest(run);
    return on_the_way.count() < depth;
}

void drop_on_the_way(Run& run) {
    while (link_of(run).on_the_way.count() != 0) take_oldest(run);
}

void exchange(Run& run, const Instruction& instruction) {
    // Without this, take_answer could return the byte of an earlier read.
    drop_on_the_way(run);
    send_instruction(run, instruction);
    if (instruction.answers())
        take_answer(run);
    else
        drop_on_the_way(run);
}

}  // namespace kelpor::link
