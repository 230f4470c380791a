// The whole program on the test platform with a simulated chip behind LPT1, on a stepped clock:
// each port access moves the chip's time by its io_us, and each iteration of the program's busy
// loop by kLoopNs, so timing is exact and fast. The platform's event wait ends its intervals on
// that clock too: calibration fits delay_count to it as to a real machine (a unit delay of
// about 42 iterations in kelpor), and every delay and wait of the program lasts on the chip's
// clock what it would on a PC whose loop runs at that speed: each SCK phase, the long delay
// after RESET rose (the chip holds the enable to its 10 ms settle), the waits for an erase or a
// lock bit. Every run is held to the run rules (run_rules.h); a broken one fails the test, and
// so does an SCK phase the chip saw shorter than its part's minimum at its crystal, unless the
// test expects one.
#pragma once

#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "expect_run_rules.h"
#include "instruction_keeper.h"
#include "link/delay.h"
#include "sim/chip.h"
#include "stepped_clock.h"
#include "test_platform.h"

namespace kelpor::test {

// One iteration of the busy loop on the bench's clock.
inline constexpr std::uint32_t kLoopNs = 100;

// A byte write of 300 us; every other time the part's own.
inline sim::ChipConfig bench_config() {
    sim::ChipConfig config;
    config.write_us = 300;
    return config;
}

class ChipBench {
  public:
    explicit ChipBench(sim::ChipConfig config = bench_config(),
                       sim::ChipMemory memory = sim::ChipMemory::blank())
        : chip(clock, config, std::move(memory)) {
        clock.count_loops(link::busy_loop_ticks, kLoopNs);
        platform.log_ports = false;
        platform.clock = [this] { return clock.now_ns(); };
        platform.intervals_by_clock = true;
        expect_run_rules(platform);
        platform.data_sink = [this](std::uint8_t v) {
            if (writes_only_changes && v == chip_data_) return;
            spend_access();
            chip_data_ = v;
            chip.write_data(v);
        };
        platform.status_source = [this] {
            spend_access();
            return chip.read_status();
        };
        chip.subscribe(keeper);
    }

    Outcome run(std::string_view command, std::uint16_t cal_target = kelpor::kCalTarget) {
        platform.set_command(command);
        Outcome outcome = run_to_exit(platform, cal_target);
        if (!short_phases_expected) {
            EXPECT_EQ(chip.short_phases(), 0u) << command << ": " << sim::short_phase_report(chip);
        }
        return outcome;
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

    bool short_phases_expected = false;
    // As a GPIO port does: a write that moves no line is not made, and costs nothing.
    bool writes_only_changes = false;
    // Where set, what each access made costs beyond the chip's io_us, in ns, before the chip
    // sees it: a port whose accesses vary, as on a busy bus.
    std::function<std::uint32_t()> access_ns;
    TestPlatform platform;
    SteppedClock clock;
    sim::Chip chip;
    std::vector<sim::Instruction> instructions;
    InstructionKeeper keeper{instructions};

  private:
    void spend_access() {
        if (access_ns) clock.advance_ns(access_ns());
    }

    std::uint8_t chip_data_ = 0x00;  // the last byte the chip was given
};

}  // namespace kelpor::test
