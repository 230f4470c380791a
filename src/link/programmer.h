// The programmer the run's instructions go to, and those on their way to it. The instructions
// are built from the part's row (instructions.h); the programmer is the chosen port's
// (Platform::programmer, in RunState::programmer) or, where the platform gives none, the port's
// lines, bit-banged here (lines_programmer.h). What it takes is asked, never assumed
// (Capabilities): raw bytes for the probe, a page read, checked writes, how many on their way.
//
// An operation sends instructions ahead while room_on_the_way says so and takes their answers
// in the order they were sent (on_the_way.h, kept in the run's Link). On the lines there is room
// for one, so sending ahead changes nothing on the wire: each instruction is sent, and its answer
// taken, before the next.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/on_the_way.h"
#include "run/run_state.h"

namespace kelpor::link {

// The run's programmer: the chosen port's, else the port's lines.
Programmer& programmer_of(Run& run);
// What is on its way to it, and where the next instruction sent ahead goes.
OnTheWay& on_the_way_of(Run& run);
Capabilities capabilities_of(Run& run);

// The instruction on its way.
void send_instruction(Run& run, const Instruction& instruction);
// A write the programmer confirms itself (Capabilities::checks_writes) on its way; its answer is
// taken with take_checked_write.
void send_checked_write(Run& run, const CheckedWrite& write);
// The answer of the oldest instruction on its way that clocks one in, into spi_in; those sent
// before it (writes, which clock in none) are done too. A page read's page goes into
// page_buffer.
void take_answer(Run& run);
// The oldest checked write's answer: its last read-back in spi_in.
Answer take_checked_write(Run& run);
// Whether one more instruction may go on its way; instructions that clock in no answer are
// taken from the front to make room.
bool room_on_the_way(Run& run);
// Every instruction on its way done, its answer dropped: spi_in keeps its value.
void drop_on_the_way(Run& run);
// One instruction sent and done, its answer (where it clocks one in) in spi_in.
void exchange(Run& run, const Instruction& instruction);

}  // namespace kelpor::link
