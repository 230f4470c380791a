// Every SCK phase and every wait of whole runs, on the chip bench's stepped clock, where the
// busy loop's iterations are time: what each phase and wait is made of, in iterations of the
// calibrated delays and port accesses, as the chip sees it.
#include "link/phases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "chip_bench.h"
#include "images.h"
#include "link/link.h"
#include "link_fixture.h"
#include "named_parts.h"
#include "parts/part.h"
#include "sim/phase_meter.h"

namespace kelpor {
namespace {

using Kind = sim::SckPhase::Kind;
using Instr = sim::Instruction::Kind;

constexpr std::uint64_t kAccessNs = 1000;  // the bench chip's io_us

struct Delays {
    std::uint64_t h, u;  // H and U in ns on the bench's clock
};

Delays delays_of(const RunState& s) {
    const std::uint64_t count = s.delay_count;
    return {std::max<std::uint64_t>(count >> 1, 1) * test::kLoopNs,
            std::max<std::uint64_t>(count, 1) * test::kLoopNs};
}

struct Socket {
    const parts::Part* part = nullptr;
    sim::ChipMemory memory;
};

const Socket kSockets[] = {
    {&test::part("AT89S8252"), test::patterned_chip()},
    {&test::part("AT89S52"), sim::ChipMemory::blank(test::model("AT89S52"))},
};

// A read in either build: the settle is the long delay, then H and the first bit's two writes;
// sending, SCK is high for H + U and a write; receiving, for H, the status read and a write; low
// for H and one write, or two where the bit sent sets MOSI first. Nothing else but the
// release's fall of RESET.
TEST(Phases, OfAReadAreTheirDelaysAndAccesses) {
    for (const Socket& socket : kSockets) {
        for (const std::uint16_t cal_target : {kelpor::kCalTarget, kelpor::kSlowCalTarget}) {
            const std::string what =
                std::string(socket.part->name) + " at " + std::to_string(cal_target);
            sim::PhaseMeter meter;
            test::ChipBench bench(test::bench_config(), socket.memory);
            bench.chip.subscribe(meter);
            bench.platform.part = socket.part;
            const test::Outcome out = bench.run(" /RF1 R.BIN", cal_target);
            ASSERT_EQ(out.exit_code, 0) << what;
            const Delays d = delays_of(out.state());
            const std::vector<sim::SckPhase>& phases = meter.phases();
            ASSERT_FALSE(phases.empty()) << what;
            EXPECT_EQ(phases.front().kind, Kind::settle) << what;
            EXPECT_EQ(phases.front().ns, 40000 * d.u + d.h + 2 * kAccessNs) << what;
            EXPECT_GE(phases.front().ns, 10'000'000u) << what << ": the chip's 10 ms settle";
            std::size_t receive_highs = 0;
            for (std::size_t i = 1; i + 1 < phases.size(); ++i) {
                const sim::SckPhase& p = phases[i];
                switch (p.kind) {
                    case Kind::send_high:
                        EXPECT_EQ(p.ns, d.h + d.u + kAccessNs) << what << ", phase " << i;
                        break;
                    case Kind::receive_high:
                        ++receive_highs;
                        EXPECT_EQ(p.ns, d.h + 2 * kAccessNs) << what << ", phase " << i;
                        break;
                    case Kind::low:
                        EXPECT_TRUE(p.ns == d.h + kAccessNs || p.ns == d.h + 2 * kAccessNs)
                            << what << ", phase " << i << ": " << p.ns << " ns";
                        break;
                    case Kind::settle:
                        ADD_FAILURE() << what << ": a second settle at phase " << i;
                }
            }
            // Each answered instruction clocks in a byte; a page read, its page.
            std::size_t answered = 0;
            for (const sim::Instruction& i : bench.instructions)
                if (i.answered)
                    answered +=
                        i.kind == sim::Instruction::Kind::read_page ? i.bytes.size() - 2 : 1;
            // A part that gives no answer first asks for one that does: one byte clocked in.
            const std::size_t probes = socket.part->enable_answer ? 0 : 1;
            EXPECT_EQ(receive_highs, 8 * (answered + probes)) << what;
            EXPECT_TRUE(phases.back().ended_by_reset) << what << ": released";
        }
    }
}

// The waits with RESET high after an instruction: the AT89S51's and AT89S52's erase and lock
// bits a tenth longer than their data sheets' 500 ms and 406 us, timed by the platform's event
// wait; the AT89S8252's erase, and its lock bits, none (the release follows at once).
struct Wait {
    const parts::Part* part;
    const sim::PartModel* socket;
    const char* command;
    Instr after;
    int count;
    std::uint64_t at_least_us;  // 0: no wait, the next access follows
};

const Wait kWaits[] = {
    {&test::part("AT89S52"), &test::model("AT89S52"), " /ZZ1", Instr::erase, 1, 550000},
    {&test::part("AT89S51"), &test::model("AT89S51"), " /ZZ1", Instr::erase, 1, 550000},
    {&test::part("AT89S52"), &test::model("AT89S52"), " /PF1 P.BIN", Instr::erase, 1, 550000},
    {&test::part("AT89S52"), &test::model("AT89S52"), " /L31", Instr::lock_bits, 3, 447},
    {&test::part("AT89S51"), &test::model("AT89S51"), " /L21", Instr::lock_bits, 2, 447},
    {&test::part("AT89S8252"), &test::model("AT89S8252"), " /ZZ1", Instr::erase, 1, 0},
    {&test::part("AT89S8252"), &test::model("AT89S8252"), " /L31", Instr::lock_bits, 1, 0},
};

TEST(Phases, WaitsAfterAnEraseOrLockBitsAreTheParts) {
    for (const Wait& w : kWaits) {
        const std::string what = std::string(w.part->name) + w.command;
        sim::PhaseMeter meter;
        test::ChipBench bench(test::bench_config(), sim::ChipMemory::blank(*w.socket));
        bench.chip.subscribe(meter);
        bench.platform.part = w.part;
        bench.platform.files["P.BIN"] = test::pattern(16);
        const test::Outcome out = bench.run(w.command);
        ASSERT_EQ(out.exit_code, 0) << what;
        const Delays d = delays_of(out.state());
        int waits = 0;
        for (const sim::SckPhase& p : meter.phases()) {
            if (p.after != w.after) continue;
            ++waits;
            if (w.at_least_us == 0) {
                EXPECT_LE(p.ns, d.h + 2 * kAccessNs) << what;
                continue;
            }
            EXPECT_GE(p.ns, w.at_least_us * 1000) << what;
            EXPECT_LE(p.ns, w.at_least_us * 1000 + 2 * (d.u + d.h + 2 * kAccessNs)) << what;
        }
        EXPECT_EQ(waits, w.count) << what;
    }
}

// A port whose accesses take most of the calibrated iteration (5 or 10 us against kelpor's
// 5.2 us, 40 against kelpor-slow's 39) leaves the unit delays next to nothing: RESET still
// settles for the chip's time, and the erase and the lock bits are still waited for, in either
// build. The chip takes every instruction.
TEST(Phases, ASlowPortKeepsEveryWaitTheChipNeeds) {
    const char* kCommands[] = {" /PF1 P.BIN", " /ZZ1", " /L31"};
    for (const Socket& socket : kSockets) {
        for (const std::uint32_t io_us : {5u, 10u, 40u}) {
            for (const std::uint16_t cal_target : {kelpor::kCalTarget, kelpor::kSlowCalTarget}) {
                for (const char* command : kCommands) {
                    const std::string what = std::string(socket.part->name) + command + " at " +
                                             std::to_string(io_us) + " us an access, " +
                                             std::to_string(cal_target);
                    sim::PhaseMeter meter;
                    sim::ChipConfig config = test::bench_config();
                    config.io_us = io_us;
                    test::ChipBench bench(config, socket.memory);
                    bench.chip.subscribe(meter);
                    bench.platform.part = socket.part;
                    bench.platform.files["P.BIN"] = test::pattern(16);
                    EXPECT_EQ(bench.run(command, cal_target).exit_code, 0) << what;
                    const sim::ChipTiming& chip = bench.chip.timing();
                    for (const sim::SckPhase& p : meter.phases()) {
                        if (p.kind == Kind::settle) {
                            EXPECT_GE(p.ns, chip.reset_settle_us * 1000ull) << what;
                        } else if (p.after == Instr::erase && socket.part->erase_holds_reset) {
                            EXPECT_GE(p.ns, chip.erase_us * 1000ull) << what;
                        } else if (p.after == Instr::lock_bits && socket.part->lock_write_us) {
                            EXPECT_GE(p.ns, socket.part->lock_write_us * 1000ull) << what;
                        }
                    }
                    for (const sim::Instruction& i : bench.instructions)
                        EXPECT_TRUE(i.executed || i.kind == Instr::unknown)
                            << what << ": an instruction ignored at " << i.time_us << " us";
                }
            }
        }
    }
}

// Where the platform refuses the event wait of an erase or a lock bit, the calibrated count of
// unit delays and writes stands in for it: the wait is as long, and the chip's erase and lock
// bits as done. Each of the run's waits is refused in turn (the last requests of a run).
TEST(Phases, AWaitTheEventWaitRefusesIsCountedOut) {
    for (const Wait& w : kWaits) {
        if (w.at_least_us == 0) continue;
        const std::string command = w.command;
        if (command.starts_with(" /PF")) continue;
        int requests = 0;
        {
            test::ChipBench bench(test::bench_config(), sim::ChipMemory::blank(*w.socket));
            bench.platform.part = w.part;
            ASSERT_EQ(bench.run(w.command).exit_code, 0);
            requests = bench.platform.event_requests;
        }
        for (int refused = requests - w.count + 1; refused <= requests; ++refused) {
            const std::string what = std::string(w.part->name) + w.command + ", request " +
                                     std::to_string(refused) + " refused";
            sim::PhaseMeter meter;
            sim::ChipMemory memory = sim::ChipMemory::blank(*w.socket);
            const auto image = test::pattern(memory.code.size());
            std::copy(image.begin(), image.end(), memory.code.begin());
            test::ChipBench bench(test::bench_config(), memory);
            bench.chip.subscribe(meter);
            bench.platform.part = w.part;
            bench.platform.refuse_request = refused;
            ASSERT_EQ(bench.run(w.command).exit_code, 0) << what;
            int waits = 0;
            for (const sim::SckPhase& p : meter.phases()) {
                if (p.after != w.after) continue;
                ++waits;
                EXPECT_GE(p.ns, w.at_least_us * 1000) << what;
            }
            EXPECT_EQ(waits, w.count) << what;
            const sim::ChipMemory& chip = bench.settled_memory();
            if (w.after == Instr::erase)
                EXPECT_TRUE(std::all_of(chip.code.begin(), chip.code.end(), [](std::uint8_t b) {
                    return b == 0xFF;
                })) << what;
            else  // LB1, LB2, LB3 in bits 7, 6, 5, a 0 each programmed
                EXPECT_EQ(chip.lock, 0xFF >> (command[3] - '0')) << what;
        }
    }
}

// A chip on a crystal too slow for kelpor's phases (the AT89S8252's 24 clocks at 4 MHz are 6 us,
// the AT89S52's 8 at 1 MHz 8 us) takes none of its instructions, as a real one could not be
// relied on to: the program fails as it would there. kelpor-slow's phases are long enough.
struct TooFast {
    const parts::Part* part;
    const sim::PartModel* socket;
    std::uint32_t xtal_hz;
    int kelpor_exit;
};

TEST(Phases, ARunTooFastForTheChipsCrystalFailsAsOnARealOne) {
    const TooFast kCases[] = {
        {&test::part("AT89S8252"), &test::model("AT89S8252"), 4000000, 5},
        {&test::part("AT89S52"), &test::model("AT89S52"), 1000000, 11},
    };
    for (const TooFast& c : kCases) {
        for (const std::uint16_t cal_target : {kelpor::kCalTarget, kelpor::kSlowCalTarget}) {
            const bool fast = cal_target == kelpor::kCalTarget;
            const std::string what =
                std::string(c.part->name) + " at " + std::to_string(cal_target);
            sim::ChipConfig config = test::bench_config();
            config.xtal_hz = c.xtal_hz;
            test::ChipBench bench(config, sim::ChipMemory::blank(*c.socket));
            bench.platform.part = c.part;
            bench.short_phases_expected = fast;
            bench.platform.files["P.BIN"] = test::pattern(16);
            EXPECT_EQ(bench.run(" /PF1 P.BIN", cal_target).exit_code, fast ? c.kelpor_exit : 0)
                << what;
            EXPECT_EQ(bench.chip.short_phases() != 0, fast) << what;
            const bool any_taken =
                std::any_of(bench.instructions.begin(), bench.instructions.end(),
                            [](const sim::Instruction& i) { return i.executed; });
            EXPECT_EQ(any_taken, !fast) << what;
        }
    }
}

// With a crystal named, each SCK phase lasts the part's minimum at it and a tenth more: made of
// its port accesses and the padding that the least of them leaves, never under that, and past
// it only by the rounding to loop iterations (unless its accesses alone are longer). The chip
// on the same crystal checks the minimum itself (ChipBench fails the test on a shorter phase).
struct DataSheet {
    const parts::Part* part = nullptr;
    const sim::PartModel* socket = &test::model("AT89S8252");
    std::uint32_t xtal_hz = 0;
    std::uint32_t io_us = 0;
    bool as_gpio = false;  // a write that moves no line reaches no chip and costs nothing
};

TEST(Phases, WithACrystalAreThePartsMinimumAndATenth) {
    const DataSheet kCases[] = {
        {&test::part("AT89S8252"), &test::model("AT89S8252"), 12000000, 1},
        {&test::part("AT89S8252"), &test::model("AT89S8252"), 12000000, 2},
        {&test::part("AT89S8252"), &test::model("AT89S8252"), 11059200, 1},
        {&test::part("AT89S8252"), &test::model("AT89S8252"), 24000000, 1},
        {&test::part("AT89S8252"), &test::model("AT89S8252"), 3000000, 2},
        {&test::part("AT89S52"), &test::model("AT89S52"), 12000000, 1},
        {&test::part("AT89S52"), &test::model("AT89S52"), 11059200, 2},
        {&test::part("AT89S51"), &test::model("AT89S51"), 3686400, 1},
        {&test::part("AT89S8252"), &test::model("AT89S8252"), 12000000, 1, true},
        {&test::part("AT89S8252"), &test::model("AT89S8252"), 11059200, 2, true},
        {&test::part("AT89S52"), &test::model("AT89S52"), 4000000, 1, true},
    };
    for (const DataSheet& c : kCases) {
        const std::string what = std::string(c.part->name) + " at " + std::to_string(c.xtal_hz) +
                                 " Hz, " + std::to_string(c.io_us) + " us an access" +
                                 (c.as_gpio ? " as GPIO" : "");
        sim::PhaseMeter meter;
        sim::ChipConfig config = test::bench_config();
        config.io_us = c.io_us;
        config.xtal_hz = c.xtal_hz;
        test::ChipBench bench(config, sim::ChipMemory::blank(*c.socket));
        bench.chip.subscribe(meter);
        bench.platform.part = c.part;
        bench.platform.xtal_hz = c.xtal_hz;
        bench.writes_only_changes = c.as_gpio;
        const test::Outcome out = bench.run(" /RF1 R.BIN");
        ASSERT_EQ(out.exit_code, 0) << what;
        const link::SckPhases& timed = link::link_of(*out.run).lines.phases;
        EXPECT_EQ(timed.kept_write_ns, c.as_gpio ? 0 : c.io_us * 1000) << what;
        EXPECT_EQ(timed.moving_write_ns, c.io_us * 1000) << what;
        EXPECT_EQ(timed.read_ns, c.io_us * 1000) << what;
        const std::uint64_t target =
            (c.part->min_sck_phase_clocks * 1'100'000'000ull + c.xtal_hz - 1) / c.xtal_hz;
        const std::uint64_t most =
            std::max<std::uint64_t>(target * 21 / 20 + test::kLoopNs, 2ull * c.io_us * 1000);
        for (const sim::SckPhase& p : meter.phases()) {
            if (p.kind == Kind::settle || p.ended_by_reset) continue;
            EXPECT_GE(p.ns, target) << what;
            EXPECT_LE(p.ns, most) << what;
        }
    }
}

// A port whose accesses vary, as on a busy bus: each takes 1 us while the program calibrates,
// then anything from half to all of 1 us (in steps of 50 ns). With the AT89S8252's crystal at
// 1 MHz and the AT89S52's at 4 MHz, every phase of every run lasts the part's minimum and a
// tenth more, as at a constant cost, however the costs fall; the chip on the same crystal
// fails the test on one under the minimum.
TEST(Phases, WithACrystalHoldWhereTheAccessesVary) {
    const DataSheet kCases[] = {
        {&test::part("AT89S8252"), &test::model("AT89S8252"), 1000000},
        {&test::part("AT89S52"), &test::model("AT89S52"), 4000000},
    };
    for (const DataSheet& c : kCases) {
        for (std::uint32_t seed = 1; seed <= 8; ++seed) {
            const std::string what = std::string(c.part->name) + " at " +
                                     std::to_string(c.xtal_hz) + " Hz, run " + std::to_string(seed);
            sim::PhaseMeter meter;
            sim::ChipConfig config = test::bench_config();
            config.io_us = 0;
            config.xtal_hz = c.xtal_hz;
            test::ChipBench bench(config, sim::ChipMemory::blank(*c.socket));
            std::mt19937 random(seed);
            std::uniform_int_distribution<std::uint32_t> steps(10, 20);
            bench.access_ns = [&] { return bench.chip.pins().reset ? 50 * steps(random) : 1000; };
            bench.chip.subscribe(meter);
            bench.platform.part = c.part;
            bench.platform.xtal_hz = c.xtal_hz;
            ASSERT_EQ(bench.run(" /RF1 R.BIN").exit_code, 0) << what;
            std::uint64_t shortest = UINT64_MAX;
            for (const sim::SckPhase& p : meter.phases())
                if (p.kind != Kind::settle && !p.ended_by_reset)
                    shortest = std::min(shortest, p.ns);
            const std::uint64_t target =
                (c.part->min_sck_phase_clocks * 1'100'000'000ull + c.xtal_hz - 1) / c.xtal_hz;
            EXPECT_GE(shortest, target) << what;
        }
    }
}

// A loop that runs faster once calibration is over (the machine's load fell): without a
// crystal, each H and U is made up to the time calibration gave it, so that no phase of an
// AT89S8252 on 12 MHz comes under its 2 us (H is 2.1 us here at first, 1.6 us once the loop is
// a quarter faster); where the loop keeps its speed, the phases are the calibrated delays'.
TEST(Phases, TheCalibratedDelaysKeepTheirTimeWhereTheLoopSpeedsUp) {
    struct Run {
        std::uint64_t shortest = UINT64_MAX;
        int exit_code = -1;
    };
    const auto read = [](std::uint32_t later_ns) {
        sim::PhaseMeter meter;
        sim::ChipConfig config = test::bench_config();
        config.io_us = 0;
        test::ChipBench bench(config, test::patterned_chip());
        bench.access_ns = [] { return 50; };
        bench.chip.subscribe(meter);
        bench.platform.on_text = [&] { bench.clock.count_loops(link::busy_loop_ticks, later_ns); };
        Run run;
        run.exit_code = bench.run(" /RF1 R.BIN").exit_code;
        for (const sim::SckPhase& p : meter.phases())
            if (p.kind != Kind::settle && !p.ended_by_reset)
                run.shortest = std::min(run.shortest, p.ns);
        return run;
    };
    const Run steady = read(test::kLoopNs);
    const Run faster = read(test::kLoopNs * 3 / 4);
    EXPECT_EQ(steady.exit_code, 0);
    EXPECT_EQ(faster.exit_code, 0);
    EXPECT_GE(faster.shortest, steady.shortest);
    EXPECT_LE(faster.shortest, steady.shortest + test::kLoopNs) << "made up, not lengthened";
}

// Told of a faster crystal than the chip's, the program makes phases the chip cannot take.
TEST(Phases, WithACrystalFasterThanTheChipsTheRunFails) {
    sim::ChipConfig config = test::bench_config();
    config.xtal_hz = 12000000;
    test::ChipBench bench(config, test::patterned_chip());
    bench.platform.xtal_hz = 24000000;
    bench.short_phases_expected = true;
    bench.platform.files["P.BIN"] = test::pattern(16);
    EXPECT_EQ(bench.run(" /PF1 P.BIN").exit_code, 5);
    EXPECT_NE(bench.chip.short_phases(), 0u);
}

// How long an access takes at least: the least of many, each timed by the platform's clock,
// less what the clock's own reading takes; never the mean. A write that moves no line (which
// costs a GPIO port nothing), one that moves MOSI, and a status read, each apart; SCK and
// RESET never move, and MOSI ends as it began.
TEST(Phases, AnAccessTakesTheLeastOfManyTimedOnes) {
    test::TestPlatform platform;
    kelpor::Run run{platform, kelpor::kCalTarget};
    run.state.data_port = 0x378;
    run.state.status_port = 0x379;
    run.state.delay_count = 1000;
    run.state.port_shadow = cable::kCable.reset;
    platform.xtal_hz = 12000000;
    std::uint64_t now = 0;
    platform.clock = [&] { return now += 7; };  // a reading takes 7 ns
    const std::uint64_t kMoving[] = {1500, 1200, 1031, 3000, 1100};
    const std::uint64_t kReads[] = {900, 2500, 950, 901};
    std::size_t moving = 0, reads = 0;
    std::uint8_t last = cable::kCable.reset;
    platform.data_sink = [&](std::uint8_t v) {
        now += v == last ? 40 : kMoving[moving++ % std::size(kMoving)];
        last = v;
    };
    platform.status_source = [&] {
        now += kReads[reads++ % std::size(kReads)];
        return std::uint8_t{0xFF};
    };
    link::time_sck_phases(run);
    const link::SckPhases& timed = link::link_of(run).lines.phases;
    EXPECT_EQ(timed.kept_write_ns, 40u);
    EXPECT_EQ(timed.moving_write_ns, 1031u);
    EXPECT_EQ(timed.read_ns, 900u);
    EXPECT_EQ(moving, static_cast<std::size_t>(link::kTimedAccesses));
    EXPECT_EQ(reads, static_cast<std::size_t>(link::kTimedAccesses));
    const auto writes = platform.data_writes();
    EXPECT_EQ(writes.size(), 2u * link::kTimedAccesses);
    for (const std::uint8_t w : writes) EXPECT_EQ(w & ~cable::kCable.mosi, cable::kCable.reset);
    EXPECT_EQ(run.state.port_shadow, cable::kCable.reset);
    // Without a crystal nothing is timed.
    platform.xtal_hz = 0;
    platform.port_log.clear();
    link::time_sck_phases(run);
    EXPECT_TRUE(platform.port_log.empty());
}

}  // namespace
}  // namespace kelpor
