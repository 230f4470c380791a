// A simulated chip on a stepped clock with a programmer on its pins, for the chip's own tests:
// the clock moves by the config's io_us a port access and when a test advances it, and every
// instruction the chip decoded is kept in `seen`.
#pragma once

#include <vector>

#include "programmer.h"
#include "sim/chip.h"
#include "stepped_clock.h"

namespace kelpor::test {

struct ChipRig {
    explicit ChipRig(sim::ChipConfig config = {}, sim::ChipMemory memory = sim::ChipMemory::blank())
        : chip(clock, config, memory) {
        chip.on_instruction = [this](const sim::Instruction& i) { seen.push_back(i); };
    }
    ChipRig(const ChipRig&) = delete;
    ChipRig& operator=(const ChipRig&) = delete;

    // RESET up, its settle time (10 ms), programming enable.
    void enable() {
        wire.reset(true);
        clock.advance_us(10000);
        wire.enable();
    }

    const sim::Instruction& last() const { return seen.back(); }

    SteppedClock clock;
    sim::Chip chip;
    Programmer<sim::Chip> wire{chip};
    std::vector<sim::Instruction> seen;
};

}  // namespace kelpor::test
