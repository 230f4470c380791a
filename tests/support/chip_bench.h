// The whole program on the test platform with a simulated chip behind LPT1, on a stepped clock:
// each port access moves the chip's time by its io_us, so timing is exact and fast. Every run
// is held to the run rules (run_rules.h); a broken one fails the test.
//
// Delays are busy loops that the chip cannot see on a stepped clock, so the chip is set to
// accept programming enable without its 10 ms reset settle here; the settle itself is tested
// on the chip directly and end to end with the real clock. The waits the program times by the
// platform's event wait (a chip erase held with RESET high) last as many writes as the chip's
// clock needs for them.
#pragma once

#include <string_view>
#include <vector>

#include "expect_run_rules.h"
#include "instruction_keeper.h"
#include "sim/chip.h"
#include "stepped_clock.h"
#include "test_platform.h"

namespace kelpor::test {

inline sim::ChipConfig bench_config() { return stepped_chip_config(300); }

class ChipBench {
  public:
    explicit ChipBench(sim::ChipConfig config = bench_config(),
                       sim::ChipMemory memory = sim::ChipMemory::blank())
        : chip(clock, config, memory) {
        platform.log_ports = false;
        platform.wait_us_per_write = config.io_us;
        expect_run_rules(platform);
        platform.data_sink = [this](std::uint8_t v) { chip.write_data(v); };
        platform.status_source = [this] { return chip.read_status(); };
        chip.subscribe(keeper);
    }

    Outcome run(std::string_view command, std::uint16_t cal_target = kelpor::kCalTarget) {
        platform.set_command(command);
        return run_to_exit(platform, cal_target);
    }

    // The chip's memory once its self-timed cycles have had time to end.
    const sim::ChipMemory& settled_memory() {
        clock.advance_us(100000);
        return chip.memory();
    }

    // Executed instructions whose first byte has this low form code (1 read, 2 write code...).
    int count(std::uint8_t first_byte_mask, std::uint8_t form) const {
        int n = 0;
        for (const sim::Instruction& i : instructions)
            if (i.executed && (i.bytes[0] & first_byte_mask) == form) ++n;
        return n;
    }

    TestPlatform platform;
    SteppedClock clock;
    sim::Chip chip;
    std::vector<sim::Instruction> instructions;
    InstructionKeeper keeper{instructions};
};

}  // namespace kelpor::test
