// A device that fails during a run ends the run there with exit code 8 and the reason on
// stderr, through the ppdev and GPIO stand-ins (tests/support/ppdev_interposer.cpp,
// gpio_interposer.cpp) failing after a number of accesses: no file changes, nothing is said to
// be done, and the port is given back, its lines low as far as the device still allows.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "images.h"
#include "launcher.h"
#include "run/exit_codes.h"
#include "run/messages.h"
#include "sim/state_file.h"
#include "temp_dir.h"

namespace kelpor::test {
namespace {

// A stand-in's failure: the device string, the environment that makes it fail, and what the
// host says of it.
struct Failure {
    const char* name;
    const char* device;  // --lpt1=DEVICE
    const char* interposer;
    const char* prefix;  // of the stand-in's variables: KELPOR_FAKE_PPDEV
    const char* kind;    // PREFIX_FAIL
    const char* what;    // what failed, as stderr says it
    bool lines_stay;     // the lines cannot be driven low afterwards either
};

const Failure kPpdevIo{"PpdevIo",
                       "/dev/parport0",
                       KELPOR_PPDEV_INTERPOSER,
                       "KELPOR_FAKE_PPDEV",
                       "io",
                       "writing the data register",
                       true};
const Failure kGpioGet{"GpioGet",
                       "gpio:/dev/gpiochip0",
                       KELPOR_GPIO_INTERPOSER,
                       "KELPOR_FAKE_GPIO",
                       "get",
                       "reading MISO",
                       false};
const Failure kGpioSet{"GpioSet",
                       "gpio:/dev/gpiochip0",
                       KELPOR_GPIO_INTERPOSER,
                       "KELPOR_FAKE_GPIO",
                       "set",
                       "setting the lines",
                       true};

void PrintTo(const Failure& f, std::ostream* out) { *out << f.name; }

const std::string kEio = std::strerror(EIO);

// The run's working directory holds the chip behind the port (CHIP.SIM, a pattern in every
// byte) and the files the commands name; the stand-in's record of the port is kept apart.
class DeviceFailure : public ::testing::Test {
  protected:
    DeviceFailure() {
        sim::save_state_file(dir.path("CHIP.SIM"), patterned_chip());
        dir.add("CHIP.SIM.lock", "");
        write_bytes(dir.path("KEEP.BIN"), pattern(500, 3));
        write_bytes(dir.path("FF.BIN"), std::vector<std::uint8_t>(300, 0xFF));
        write_bytes(dir.path("IMG.BIN"), pattern(300, 5));
    }

    // `after`: the stand-in's PREFIX_FAIL_AFTER; empty for a failure from the first access.
    // LPT2 names a port that is not there: why it is absent is no part of LPT1's failure. The
    // chip runs at 24 MHz, so that the calibrated delays hold whatever the machine's load does
    // (under ThreadSanitizer most of all).
    ProcessResult run(const Failure& f, const std::string& command, const std::string& after) {
        const std::string prefix = f.prefix;
        std::vector<std::string> env{
            std::string("LD_PRELOAD=") + f.interposer,
            prefix + "=sim:" + dir.path("CHIP.SIM") + ",write-us=20,xtal=24MHz",
            prefix + "_RECORD=" + scratch.path("PORT.REC"),
            prefix + "_FAIL=" + f.kind,
        };
        if (!after.empty()) env.push_back(prefix + "_FAIL_AFTER=" + after);
        return Launcher{.device = f.device, .setup = {.cwd = dir.root(), .extra_env = env}}.run(
            "--lpt2=/dev/kelpor-no-such-port " + command);
    }

    std::string record() const { return scratch.contents("PORT.REC"); }

    TempDir dir;
    TempDir scratch;
};

using Files = std::map<std::string, std::string>;

// The names of the files that differ, or are only in one of them.
std::vector<std::string> changed(const Files& before, const Files& after) {
    std::vector<std::string> names;
    for (const auto& [name, content] : before)
        if (!after.contains(name) || after.at(name) != content) names.push_back(name);
    for (const auto& [name, content] : after)
        if (!before.contains(name)) names.push_back(name);
    return names;
}

// stderr: the failure, and where the lines could not be driven low, that too; then what had
// gone out to the chip, where the operation had sent it anything that changes it.
void expect_failure_told(const Failure& f, const std::string& err,
                         const std::string& gone_out = "") {
    const std::string port = std::string("kelpor: LPT1 (") + f.device + "): ";
    std::string expected = port + f.what + " failed: " + kEio + "\n";
    if (f.lines_stay)
        expected += port + "the lines could not be driven low (" + f.what + " failed: " + kEio +
                    "); the target may still be held in reset\n";
    if (!gone_out.empty()) expected += "kelpor: " + gone_out + "\n";
    EXPECT_EQ(err, expected);
}

struct Command {
    const char* name;
    const char* command;
    std::string done;     // what the command says when it has done its work
    bool reads_miso;      // it reads the chip (all but erase and lock do)
    bool may_write_chip;  // its first instruction programs a byte
    // It says it is done before the final release: all but a read, which puts its file in
    // place after it, and the compare, which finds a difference in the patterned chip.
    bool done_before_release;
    // What stderr says had gone out when the port fails in its first instruction.
    std::string gone_out;
};

const Command kCommands[] = {
    {"ReadOverAFile", "/RF1 KEEP.BIN", std::string(msg_operation_completed), true, false, false,
     ""},
    {"CompareWithAllFF", "/CF1 FF.BIN", std::string(msg_compare_ok), true, false, false, ""},
    {"Erase", "/ZZ1", std::string(msg_operation_completed), false, false, true,
     "the chip erase had gone out to the chip before the run ended: the chip may be erased"},
    {"Lock", "/L11", std::string(msg_lock_bits_programmed), false, false, true,
     "LB1 had gone out to the chip before the run ended: it may be programmed (/ZZ1 clears it)"},
    {"Program", "/PF1 IMG.BIN", std::string(msg_programming_ok), true, true, true,
     "the write of 0000h had gone out to the chip before the run ended: that byte may be "
     "programmed"},
};

void PrintTo(const Command& c, std::ostream* out) { *out << c.command; }

using Cell = std::tuple<Failure, Command>;

class FailingMidOperation : public DeviceFailure, public ::testing::WithParamInterface<Cell> {};

// 224 accesses after RESET went high: the probe for an AT89S51 or AT89S52 and the programming
// enable are through (1 + 72 + 24 + 48 + 72 = 217 accesses), the operation's first instruction
// is not.
TEST_P(FailingMidOperation, EndsWithExit8AndChangesNoFile) {
    const auto& [f, c] = GetParam();
    const Files before = dir.snapshot();

    const ProcessResult result = run(f, c.command, "224");

    EXPECT_EQ(result.exit_code, kExitNoPort) << result.out;
    expect_failure_told(f, result.err, c.gone_out);
    EXPECT_EQ(result.out.find(c.done), std::string::npos) << result.out;
    EXPECT_TRUE(result.out.ends_with("\r\n")) << "the console line is ended";
    std::vector<std::string> changes = changed(before, dir.snapshot());
    if (c.may_write_chip) std::erase(changes, "CHIP.SIM");
    EXPECT_EQ(changes, std::vector<std::string>{}) << "files changed or left behind";
    EXPECT_TRUE(record().ends_with("released=1\n")) << record();
}

// Erase and lock never read MISO, so a failing get never meets them.
std::vector<Cell> cells() {
    std::vector<Cell> list;
    for (const Failure& f : {kPpdevIo, kGpioGet, kGpioSet})
        for (const Command& c : kCommands)
            if (c.reads_miso || std::string(f.kind) != "get") list.emplace_back(f, c);
    return list;
}

std::string cell_name(const ::testing::TestParamInfo<Cell>& test) {
    return std::string(std::get<0>(test.param).name) + std::get<1>(test.param).name;
}

INSTANTIATE_TEST_SUITE_P(Cells, FailingMidOperation, ::testing::ValuesIn(cells()), cell_name);

// The stand-in's record shows RESET high: bit 4 of the data register, GPIO line 25.
bool reset_left_high(const Failure& f, const std::string& record) {
    if (std::string(f.kind) == "io")
        return record.starts_with("data=") &&
               (std::stoul(record.substr(5, 2), nullptr, 16) & 0x10) != 0;
    const std::size_t high = record.find(" high=");
    if (high == std::string::npos) return false;
    const std::string lines =
        "," + record.substr(high + 6, record.find(' ', high + 1) - high - 6) + ",";
    return lines.find(",25,") != std::string::npos;
}

class FailingRelease : public DeviceFailure, public ::testing::WithParamInterface<Cell> {};

// The operation has done its work with the chip; the write that takes the lines low again
// fails, so RESET stays high, and the run does not end as a success. A read's target keeps its
// old content, for the file is put in place only once the port is released; the chip's own
// state is what the operation made it.
TEST_P(FailingRelease, EndsWithExit8AndSaysTheLinesAreNotLow) {
    const auto& [f, c] = GetParam();
    const Files before = dir.snapshot();
    const ProcessResult result = run(f, c.command, "release");
    EXPECT_EQ(result.exit_code, kExitNoPort) << result.out;
    EXPECT_EQ(result.out.find(c.done) != std::string::npos, c.done_before_release) << result.out;
    expect_failure_told(f, result.err);
    std::vector<std::string> changes = changed(before, dir.snapshot());
    std::erase(changes, "CHIP.SIM");
    EXPECT_EQ(changes, std::vector<std::string>{}) << "files changed or left behind";
    EXPECT_TRUE(reset_left_high(f, record())) << record();
    EXPECT_TRUE(record().ends_with("released=1\n")) << record();
}

// The release is a write: a failing get never meets it.
std::vector<Cell> release_cells() {
    std::vector<Cell> list;
    for (const Failure& f : {kPpdevIo, kGpioSet})
        for (const Command& c : kCommands) list.emplace_back(f, c);
    return list;
}

INSTANTIATE_TEST_SUITE_P(Cells, FailingRelease, ::testing::ValuesIn(release_cells()), cell_name);

// A port that fails from its first access ends the run in the calibration, before the
// operation has printed anything.
TEST_F(DeviceFailure, FromTheFirstAccessNothingRuns) {
    const Files before = dir.snapshot();
    const ProcessResult result = run(kPpdevIo, "/PF1 IMG.BIN", "");
    EXPECT_EQ(result.exit_code, kExitNoPort);
    EXPECT_EQ(result.out, "\r\n");
    expect_failure_told(kPpdevIo, result.err);
    EXPECT_EQ(changed(before, dir.snapshot()), std::vector<std::string>{});
    EXPECT_EQ(record(), "data=-- released=1\n");
}

}  // namespace
}  // namespace kelpor::test
