// A simulated chip on a stepped clock with a programmer on its pins, for the chip's own tests:
// the clock moves by the config's io_us a port access and when a test advances it, and every
// instruction the chip decoded is kept in `seen` (by one of the chip's observers). ChipRig
// speaks the AT89S8252's three-byte instructions, FourByteChipRig the AT89S51's and AT89S52's.
// An SCK phase the chip saw shorter than its part's minimum fails the test, unless the test
// expects one.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "four_byte_programmer.h"
#include "instruction_keeper.h"
#include "sim/chip.h"
#include "stepped_clock.h"
#include "three_byte_programmer.h"

namespace kelpor::test {

template <template <typename> class Wire>
struct BasicChipRig {
    explicit BasicChipRig(sim::ChipConfig config = {},
                          sim::ChipMemory memory = sim::ChipMemory::blank())
        : chip(clock, config, std::move(memory)) {
        chip.subscribe(keeper);
    }
    ~BasicChipRig() {
        if (!short_phases_expected) {
            EXPECT_EQ(chip.short_phases(), 0u) << sim::short_phase_report(chip);
        }
    }
    BasicChipRig(const BasicChipRig&) = delete;
    BasicChipRig& operator=(const BasicChipRig&) = delete;

    // RESET up, 10 ms (the AT89S8252's settle), programming enable.
    void enable() {
        wire.reset(true);
        clock.advance_us(10000);
        wire.enable();
    }

    const sim::Instruction& last() const { return seen.back(); }

    bool short_phases_expected = false;
    std::vector<sim::Instruction> seen;
    InstructionKeeper keeper{seen};
    SteppedClock clock;
    sim::Chip chip;
    Wire<sim::Chip> wire{chip};
};

struct ChipRig : BasicChipRig<ThreeByteProgrammer> {
    using BasicChipRig::BasicChipRig;
};

struct FourByteChipRig : BasicChipRig<FourByteProgrammer> {
    using BasicChipRig::BasicChipRig;
};

}  // namespace kelpor::test
