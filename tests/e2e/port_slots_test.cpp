// LPTn drives the device it names, whatever base the kernel records for a printer port: a
// simulated chip whose conventional base a printer port already shows is moved to a free one,
// and one printer port named twice is refused.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fake_ppdev.h"
#include "images.h"
#include "run/exit_codes.h"
#include "run/messages.h"
#include "sim/state_file.h"

namespace kelpor {
namespace {

using test::FakePpdev;

class PortSlots : public FakePpdev {
  protected:
    // The chip behind the printer port, and the one that stands for OTHER.SIM, each holding a
    // pattern, so that a run on either shows in its file.
    void SetUp() override {
        for (const char* chip : {"CHIP.SIM", "OTHER.SIM"})
            sim::save_state_file(path(chip), test::patterned_chip());
    }

    // A run with parport0 at `base` as the kernel records it, LPT1 by the default table.
    test::ProcessResult run_at(const std::string& base, const std::string& command) {
        test::Launcher kelpor = by_default();
        kelpor.setup.extra_env.push_back("KELPOR_FAKE_PPDEV_BASE=" + base);
        return kelpor.run(command);
    }
};

struct SlotCase {
    const char* name;
    const char* recorded;  // the base the kernel records for parport0
    const char* command;
    std::string shown;    // the base the operation header shows
    std::string closing;  // what the operation ends with
    bool erases;          // the command erases OTHER.SIM, or else programs it with IMG.BIN
};

void PrintTo(const SlotCase& c, std::ostream* out) { *out << c.name; }

class SimBesidePrinterPort : public PortSlots, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(SimBesidePrinterPort, TheCommandRunsOnTheSimulatedChip) {
    const SlotCase& c = GetParam();
    const std::vector<std::uint8_t> image = test::pattern(200, 7);
    put("IMG.BIN", image);
    const std::string printer_chip = chip_state();

    const auto result = run_at(c.recorded, c.command);

    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find(std::string(msg_banner) + c.shown), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(c.closing), std::string::npos) << result.out;
    EXPECT_TRUE(chip_state() == printer_chip) << "the chip behind the printer port was driven";
    EXPECT_EQ(port_record(), test::port_record_line(-1, true)) << "never written, released";
    const std::string after = contents("OTHER.SIM");
    ASSERT_EQ(after.size(), test::kStateFileSize);
    const std::string code = after.substr(test::kStateCodeAt, image.size());
    EXPECT_TRUE(code == (c.erases ? std::string(image.size(), '\xFF')
                                  : std::string(image.begin(), image.end())))
        << "OTHER.SIM got the operation";
}

INSTANTIATE_TEST_SUITE_P(Cases, SimBesidePrinterPort,
                         ::testing::Values(
                             // LPT1 is parport0 by default, at LPT3's conventional base.
                             SlotCase{"ProgramLpt3WhileParport0IsAt03BC", "3BC",
                                      "--lpt3=sim:OTHER.SIM,write-us=20 /PF3 IMG.BIN", "0378",
                                      std::string(msg_programming_ok), false},
                             SlotCase{"EraseLpt2WhileParport0IsAt0278", "278",
                                      "--lpt1=/dev/parport0 --lpt2=sim:OTHER.SIM,write-us=20 /ZZ2",
                                      "0378", std::string(msg_operation_completed), true}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(PortSlots, OnePrinterPortNamedTwiceIsRefused) {
    const std::string printer_chip = chip_state();
    const auto result = run_at("3BC", "--lpt1=/dev/parport0 --lpt2=/dev/parport0 /ZZ2");
    EXPECT_EQ(result.exit_code, kExitRejected);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "kelpor: LPT1 (/dev/parport0) and LPT2 (/dev/parport0) are both the printer port "
              "at 03BC: name each port once\n");
    EXPECT_TRUE(chip_state() == printer_chip);
}

}  // namespace
}  // namespace kelpor
