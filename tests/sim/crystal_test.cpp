// The simulated chips keep their crystal: each SCK phase against the part's minimum in crystal
// clocks at it, through the programmer's pins on a stepped clock, and the crystals a chip
// device takes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "chip_rig.h"
#include "device/port_device.h"
#include "named_parts.h"
#include "sim/chip.h"
#include "sim/instruction_log.h"
#include "sim/sim_device.h"
#include "sys/usage_error.h"

namespace kelpor {
namespace {

using Part = const sim::PartModel*;

// Every phase the programmer makes but the first lasts two accesses: a high phase the status
// read and SCK's fall, a low phase MOSI's write and SCK's rise. The first short one, a high
// phase, is the one the log names.
struct PhaseCase {
    Part part;
    std::uint32_t xtal_hz;
    std::uint32_t io_us;
    bool taken;
    const char* ignored_as;  // the log's reason for an instruction not taken
};

const PhaseCase kPhaseCases[] = {
    {&test::model("AT89S8252"), 12000000, 1, true, ""},  // 2000 ns: exactly 24 clocks
    {&test::model("AT89S8252"), 11059200, 1, false,
     "ignored: SCK high for 2000 ns, under 24 clocks at "
     "11.0592 MHz (2171 ns)"},
    {&test::model("AT89S8252"), 11059200, 2, true, ""},
    {&test::model("AT89S8252"), 24000000, 1, true, ""},
    {&test::model("AT89S8252"), 6000000, 2, true, ""},  // 4000 ns
    {&test::model("AT89S8252"), 5000000, 2, false,
     "ignored: SCK high for 4000 ns, under 24 clocks at 5 MHz "
     "(4800 ns)"},
    {&test::model("AT89S52"), 12000000, 1, true, ""},  // 667 ns
    {&test::model("AT89S52"), 4000000, 1, true, ""},   // 2000 ns: exactly 8 clocks
    {&test::model("AT89S52"), 3686400, 1, false,
     "ignored: SCK high for 2000 ns, under 8 clocks at 3.6864 MHz "
     "(2171 ns)"},
    {&test::model("AT89S51"), 1000000, 4, true, ""},  // 8000 ns
    {&test::model("AT89S51"), 1000000, 3, false,
     "ignored: SCK high for 6000 ns, under 8 clocks at 1 MHz "
     "(8000 ns)"},
};

template <typename Rig>
void check_phases(const PhaseCase& c) {
    sim::ChipConfig config;
    config.xtal_hz = c.xtal_hz;
    config.io_us = c.io_us;
    Rig rig(config, sim::ChipMemory::blank(*c.part));
    rig.short_phases_expected = !c.taken;
    rig.enable();
    const std::string what = std::string(c.part->name) + " at " + std::to_string(c.xtal_hz) +
                             " Hz, " + std::to_string(c.io_us) + " us an access";
    ASSERT_FALSE(rig.seen.empty()) << what;
    EXPECT_EQ(rig.last().executed, c.taken) << what;
    EXPECT_EQ(rig.chip.short_phases() == 0, c.taken) << what;
    if (c.taken) return;
    EXPECT_EQ(rig.last().refusal, sim::Refusal::sck_phase) << what;
    EXPECT_TRUE(sim::log_line(rig.last(), 0, rig.chip.timing()).ends_with(c.ignored_as))
        << what << ": " << sim::log_line(rig.last(), 0, rig.chip.timing());
    EXPECT_EQ(sim::short_phase_report(rig.chip).find("the simulated " + std::string(c.part->name) +
                                                     " saw "),
              0u)
        << what;
}

TEST(Crystal, EachPhaseHoldsThePartsClocksAtIt) {
    for (const PhaseCase& c : kPhaseCases) {
        if (c.part == &test::model("AT89S8252"))
            check_phases<test::ChipRig>(c);
        else
            check_phases<test::FourByteChipRig>(c);
    }
}

// Refused as a usage error when the part in the socket does not run at it.
struct CrystalChoice {
    const char* description;
    const char* refusal;  // null: opened
};

TEST(Crystal, TheChipsDeviceTakesWhatItsPartRunsAt) {
    const CrystalChoice kChoices[] = {
        {"sim,xtal=24MHz", nullptr},
        {"sim,xtal=1kHz", nullptr},
        {"sim,xtal=24.000001MHz", "the AT89S8252 runs at up to 24 MHz, not 24.000001 MHz"},
        {"sim,part=at89s52,xtal=33MHz", nullptr},
        {"sim,part=at89s51,xtal=34MHz", "the AT89S51 runs at up to 33 MHz, not 34 MHz"},
        {"sim,xtal=12",
         "12 Hz is no crystal to program by (at least 1 kHz; a frequency takes its "
         "unit, as in 12MHz)"},
        {"sim,xtal=0", "0 Hz is no crystal"},
    };
    for (const CrystalChoice& c : kChoices) {
        try {
            sim::open_sim_device(c.description)->finish();
            EXPECT_EQ(c.refusal, nullptr) << c.description << ": opened";
        } catch (const sys::UsageError& e) {
            ASSERT_NE(c.refusal, nullptr) << c.description << ": " << e.what();
            EXPECT_NE(
                std::string(e.what()).find(std::string("simulated chip option xtal: ") + c.refusal),
                std::string::npos)
                << c.description << ": " << e.what();
        }
    }
}

}  // namespace
}  // namespace kelpor
