// The real kelpor on a printer port through ppdev: every operation end to end, the base the
// kernel records, the default mapping of LPT1, and ports it cannot get.
#include <gmock/gmock.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "console_text.h"
#include "fake_ppdev.h"
#include "instruction_logs.h"
#include "run/exit_codes.h"
#include "run/messages.h"

namespace kelpor {
namespace {

using test::FakePpdev;
using test::kReleasedRecord;
using test::kStateCodeAt;

std::string header_at(std::string_view base) { return std::string(msg_banner) + std::string(base); }

using test::absent_port_screen;

// One line on stderr, holding each of `parts`.
void expect_one_line_with(const std::string& err, const std::vector<std::string>& parts) {
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_THAT(err, ::testing::EndsWith("\n"));
    for (const std::string& part : parts) EXPECT_NE(err.find(part), std::string::npos) << err;
}

TEST_F(FakePpdev, EveryOperationRunsOnTheClaimedPort) {
    const std::vector<std::uint8_t> image = test::pattern(600);
    put("IMAGE.BIN", image);
    struct Step {
        const char* command;
        std::string_view closing;
    };
    const Step kSteps[] = {
        {"/PF1 IMAGE.BIN", msg_programming_ok},    {"/CF1 IMAGE.BIN", msg_compare_ok},
        {"/RF1 OUT.BIN", msg_operation_completed}, {"/ZZ1", msg_operation_completed},
        {"/L11", msg_lock_bits_programmed},
    };
    for (const Step& step : kSteps) {
        const auto result = on_port().run(step.command);
        const std::string name = step.command;
        EXPECT_EQ(result.exit_code, 0) << name << result.out;
        EXPECT_EQ(result.err, "") << name;
        EXPECT_NE(result.out.find(header_at("03BC")), std::string::npos) << name << result.out;
        EXPECT_NE(result.out.find(step.closing), std::string::npos) << name << result.out;
        EXPECT_EQ(port_record(), kReleasedRecord) << name;
    }

    std::string read_back(8192, '\xFF');
    read_back.replace(0, image.size(), reinterpret_cast<const char*>(image.data()), image.size());
    EXPECT_EQ(contents("OUT.BIN"), read_back);

    const std::string state = chip_state();
    ASSERT_EQ(state.size(), test::kStateFileSize);
    EXPECT_EQ(state.substr(kStateCodeAt, 8192 + 2048), std::string(8192 + 2048, '\xFF'))
        << "erased";
    EXPECT_EQ(static_cast<std::uint8_t>(state[test::kStateLockAt]), 0x7F) << "LB1";
}

// --log on a printer port: every byte of every instruction the chip behind it received, and in
// the order it received them, as the chip's own log shows.
TEST_F(FakePpdev, TheLogHoldsEveryInstructionTheChipReceived) {
    put("IMAGE.BIN", test::pattern(40));
    chip_options = ",log=" + path("CHIP.LOG");
    for (const char* command : {"/PF1 IMAGE.BIN", "/RF1 OUT.BIN"}) {
        const auto result = on_port().run(std::string("--log=RUN.LOG ") + command);
        ASSERT_EQ(result.exit_code, 0) << command << result.err;
        EXPECT_EQ(test::logged_bytes(contents("RUN.LOG")), test::logged_bytes(contents("CHIP.LOG")))
            << command;
        EXPECT_TRUE(contents("RUN.LOG").starts_with(
            "# KELPOR: every instruction sent on LPT1 (/dev/parport0), for the AT89S8252.\n"));
    }
}

// What an AT89S52 behind the port gives, told and untold, and an empty socket, is the chip
// bench's to show, on the port's lines in process: OtherPart and WrongPart
// (tests/ops/parts_test.cpp), NoAnswer (tests/ops/read_compare_test.cpp).

TEST_F(FakePpdev, ParportZeroIsLpt1WithoutAnOption) {
    put("IMAGE.BIN", test::pattern(300));
    const auto result = by_default().run("/PF1 IMAGE.BIN");
    EXPECT_EQ(result.exit_code, 0) << result.out;
    EXPECT_THAT(result.out, ::testing::StartsWith(header_at("03BC")));
    EXPECT_NE(result.out.find(msg_programming_ok), std::string::npos);
    EXPECT_EQ(port_record(), kReleasedRecord);
}

struct PortCase {
    const char* name;
    const char* failure;  // KELPOR_FAKE_PPDEV_FAIL
    bool option;          // --lpt1=/dev/parport0, or the default mapping
    int exit_code;
    std::string out_has;
    std::vector<std::string> err_line;  // empty: nothing on stderr
};

void PrintTo(const PortCase& c, std::ostream* out) { *out << c.name; }

class PortTrouble : public FakePpdev, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortTrouble, EndsAsTheUserShouldSee) {
    const PortCase& c = GetParam();
    put("IMAGE.BIN", test::pattern(300));
    const auto result =
        (c.option ? on_port(c.failure) : by_default(c.failure)).run("/PF1 IMAGE.BIN");
    EXPECT_EQ(result.exit_code, c.exit_code) << result.out;
    if (c.exit_code == kExitNoPort) {
        EXPECT_EQ(result.out, absent_port_screen());
    } else {
        EXPECT_NE(result.out.find(c.out_has), std::string::npos) << result.out;
    }
    if (c.err_line.empty()) {
        EXPECT_EQ(result.err, "");
    } else {
        expect_one_line_with(result.err, c.err_line);
    }
    if (c.exit_code == 0) {
        EXPECT_EQ(port_record(), kReleasedRecord);
    }
}

const std::string kDenied = std::strerror(EACCES);
// The real ppdev answers PPCLAIM with ENXIO while another program holds the port (the guest
// test shows it); EBUSY, and either answer to PPEXCL, mean the same.
const std::string kInUse = ": in use by another program\n";  // the end of the line
const std::string kLoadPpdev = std::string(std::strerror(ENOENT)) +
                               " (the kernel has parport0 but not ppdev, which makes "
                               "/dev/parport0: sudo modprobe ppdev)\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, PortTrouble,
    ::testing::Values(
        PortCase{"PermissionDenied",
                 "permission",
                 true,
                 kExitNoPort,
                 "",
                 {"LPT1 (/dev/parport0)", kDenied, "lp group"}},
        PortCase{"PermissionDeniedByDefault",
                 "permission",
                 false,
                 kExitNoPort,
                 "",
                 {"LPT1 (/dev/parport0)", kDenied, "lp group"}},
        PortCase{"HeldByAnother", "held", true, kExitNoPort, "", {"LPT1 (/dev/parport0)", kInUse}},
        PortCase{"HeldByAnotherByDefault",
                 "held",
                 false,
                 kExitNoPort,
                 "",
                 {"LPT1 (/dev/parport0)", kInUse}},
        PortCase{"ClaimBusy", "claim", true, kExitNoPort, "", {"LPT1 (/dev/parport0)", kInUse}},
        PortCase{"ExclusiveUseRefused",
                 "exclusive",
                 true,
                 kExitNoPort,
                 "",
                 {"LPT1 (/dev/parport0)", kInUse}},
        PortCase{"ExclusiveUseBusy",
                 "exclusive-busy",
                 true,
                 kExitNoPort,
                 "",
                 {"LPT1 (/dev/parport0)", kInUse}},
        PortCase{"NoKernelRecordOfTheBase", "nobase", true, 0, header_at("0378"), {}},
        PortCase{"NoPpdev", "nonode", true, kExitNoPort, "", {"LPT1 (/dev/parport0)", kLoadPpdev}},
        PortCase{"NoPpdevByDefault",
                 "nonode",
                 false,
                 kExitNoPort,
                 "",
                 {"LPT1 (/dev/parport0)", kLoadPpdev}}),
    [](const auto& test) { return std::string(test.param.name); });

// A first run on a machine without printer ports says where to turn.
TEST(RealMachine, HasNoPrinterPort) {
    for (const char* node : {"/dev/parport0", "/dev/parport1", "/dev/parport2", "/dev/parport3"})
        if (::access(node, F_OK) == 0) GTEST_SKIP() << "this machine has " << node;
    const auto result = test::Launcher{}.run("/PF1 X.BIN");
    EXPECT_EQ(result.exit_code, kExitNoPort);
    EXPECT_EQ(result.out, absent_port_screen());
    EXPECT_EQ(result.err,
              "kelpor: LPT1 is absent: there is no /dev/parport0 (modprobe parport_pc ppdev loads "
              "a PC printer port's drivers); --lpt1=DEVICE puts a device there (none, "
              "sim[:PATH][,OPTION...], /dev/parportN, gpio:CHIP[,reset=L,sck=L,mosi=L,miso=L], "
              "arduino:PATH[,baud=N]; --lpt1=sim is a simulated chip)\n");
}

}  // namespace
}  // namespace kelpor
