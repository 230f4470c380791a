// The real kelpor with --chip on the simulated AT89S51 and AT89S52, on the real clock: each
// operation prints what the same command prints for the AT89S8252 and leaves the part's state
// file as it says; the erase holds RESET high through its 500 ms in both builds; a chip that is
// not the part named is left as it was, with exit code 11 and one line saying what answered;
// the data EEPROM commands are refused before anything runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "console_text.h"
#include "launcher.h"
#include "process.h"
#include "run/exit_codes.h"
#include "run/messages.h"
#include "state_layout.h"
#include "temp_dir.h"

namespace kelpor {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::StateLayout;

// A state file of the part: `code` from address 0, the rest and any data FFh, the lock byte.
std::string state_file(const StateLayout& layout, const Bytes& code, std::uint8_t lock = 0xFF) {
    std::string file(layout.header);
    std::string flash(code.begin(), code.begin() + static_cast<std::ptrdiff_t>(
                                                       std::min(code.size(), layout.code_size)));
    flash.resize(layout.code_size, '\xFF');
    return file + flash + std::string(layout.data_size, '\xFF') + static_cast<char>(lock);
}

struct PartCase {
    const char* chip;  // as --chip takes it
    const char* name;
    StateLayout layout;
};

void PrintTo(const PartCase& c, std::ostream* os) { *os << c.name; }
std::string name_of(const ::testing::TestParamInfo<PartCase>& info) { return info.param.name; }

const PartCase kParts[] = {
    {"at89s51", "AT89S51", test::kAt89s51State},
    {"at89s52", "AT89S52", test::kAt89s52State},
};

class PartsBinary : public ::testing::TestWithParam<PartCase> {
  protected:
    PartsBinary() {
        const Bytes blink = test::read_bytes(KELPOR_SOURCE_DIR "/examples/blink.bin");
        for (const test::TempDir* d : {&dir, &reference})
            test::write_bytes(d->path("BLINK.BIN"), blink);
    }
    // kelpor told the part, on the chip in dir's CHIP.SIM (a new one is the part).
    test::ProcessResult kelpor(const std::string& command, const char* program = KELPOR_BINARY) {
        const test::Launcher told{
            .device = "sim:CHIP.SIM", .setup = {.cwd = dir.root()}, .program = program};
        return told.run(std::string("--chip=") + GetParam().chip + " " + command);
    }
    // The same command on an AT89S8252, told nothing.
    test::ProcessResult at89s8252(const std::string& command) {
        const test::Launcher untold{.device = "sim:CHIP.SIM,write-us=50",
                                    .setup = {.cwd = reference.root()}};
        return untold.run(command);
    }
    std::string erase_note() const {
        return std::string("kelpor: the ") + GetParam().name +
               " is erased first (500 ms): its flash cannot rewrite a byte without an erase\n";
    }
    test::TempDir dir, reference;
};

TEST_P(PartsBinary, EachOperationPrintsWhatTheAt89s8252Prints) {
    const PartCase& p = GetParam();
    const Bytes blink = test::read_bytes(dir.path("BLINK.BIN"));
    struct Step {
        std::string command;
        std::string err;
        std::string state;  // the chip file after it
    };
    const Step kSteps[] = {
        {"/PF1 blink.bin", erase_note(), state_file(p.layout, blink)},
        {"/CF1 blink.bin", "", state_file(p.layout, blink)},
        {"/RF1 back.bin", "", state_file(p.layout, blink)},
        {"/L31", "", state_file(p.layout, blink, 0x1F)},
        {"/ZZ1", "", state_file(p.layout, {})},
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.command);
        const auto run = kelpor(step.command);
        const auto same = at89s8252(step.command);
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
        EXPECT_EQ(run.err, step.err);
        EXPECT_EQ(dir.contents("CHIP.SIM"), step.state);
        if (step.command.starts_with("/RF") && p.layout.code_size != 8192) {
            Bytes read = blink;
            read.resize(p.layout.code_size, 0xFF);
            EXPECT_EQ(run.out, test::header("BACK.BIN", msg_dir_read, 'F') + "----------------\r" +
                                   std::string(16, '*') + "\r" +
                                   std::string(msg_operation_completed) + test::crc_line(read));
            continue;
        }
        EXPECT_EQ(same.exit_code, 0);
        EXPECT_EQ(run.out, same.out);
    }
    Bytes read = blink;
    read.resize(p.layout.code_size, 0xFF);
    EXPECT_EQ(test::read_bytes(dir.path("back.bin")), read);
}

// A programmed, locked chip is blank after the erase: RESET stayed high through its 500 ms on
// either build's calibration (a RESET that fell early would leave the erase undone).
TEST_P(PartsBinary, EraseHoldsResetInBothBuilds) {
    for (const char* program : {KELPOR_BINARY, KELPOR_SLOW_BINARY}) {
        SCOPED_TRACE(program);
        dir.add("CHIP.SIM",
                state_file(GetParam().layout, test::pattern(GetParam().layout.code_size), 0x1F));
        const auto run = kelpor("/ZZ1", program);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(dir.contents("CHIP.SIM"), state_file(GetParam().layout, {}));
    }
}

// Refused before the chip is touched: the help screen, one line, no file made, not even the
// chip's.
TEST_P(PartsBinary, EepromCommandsAreRefused) {
    for (const char* command : {"/PE1 blink.bin", "/RE1 eeprom.bin", "/CE1 blink.bin"}) {
        SCOPED_TRACE(command);
        const auto run = kelpor(command);
        EXPECT_EQ(run.exit_code, kExitRejected);
        EXPECT_EQ(run.out, std::string(msg_help_screen));
        EXPECT_EQ(run.err, std::string("kelpor: the ") + GetParam().name + " has no data EEPROM\n" +
                               test::kHelpHint);
        EXPECT_FALSE(std::filesystem::exists(dir.path("CHIP.SIM")));
        EXPECT_FALSE(std::filesystem::exists(dir.path("CHIP.SIM.lock")));
        EXPECT_FALSE(std::filesystem::exists(dir.path("EEPROM.BIN")));
    }
}

// On a terminal, where standard error and output meet, the note that the part is erased first
// comes after the header and before the progress line, which it would otherwise split: the
// ruler, then the marks written over it.
TEST_P(PartsBinary, TheEraseNoteComesBeforeTheProgressLine) {
    const test::ProcessResult run = test::run_process(
        "/bin/sh",
        {"-c", "exec 2>&1; exec \"$0\" \"$@\"", KELPOR_BINARY, "--cp437", "--lpt1=sim:CHIP.SIM",
         std::string("--chip=") + GetParam().chip, "/PF1", "BLINK.BIN"},
        dir.root());
    EXPECT_EQ(run.exit_code, 0);
    const Bytes blink = test::read_bytes(dir.path("BLINK.BIN"));
    const std::size_t marks = blink.size() / 256;  // one after every 256 bytes
    EXPECT_THAT(run.out, ::testing::HasSubstr(test::header("BLINK.BIN", msg_dir_program, 'F') +
                                              erase_note() + std::string(marks, '-') + "\r" +
                                              std::string(marks, '#') + "\r"));
}

INSTANTIATE_TEST_SUITE_P(Parts, PartsBinary, ::testing::ValuesIn(kParts), name_of);

// The chip in the socket is not the part --chip names, or without --chip not an AT89S8252: exit
// 11 with its line on stderr, the read's target not made and the chip file as it was byte for
// byte. (Every part against every other, each command's console and the chip's state, are the
// in-process WrongPart table's.)
TEST(WrongPartBinary, LeavesTheChipFileAsItWas) {
    struct Case {
        const char* chip;  // --chip; nullptr: none given, the AT89S8252
        std::string state;
        const char* command;
        std::string err;
    };
    const Bytes code = test::pattern(4096);
    const Case kCases[] = {
        {"at89s52", state_file(test::kAt89s51State, code), "/RF1 BACK.BIN",
         "the chip's signature 1E 51 06 is an AT89S51's; give --chip=at89s51"},
        {nullptr, state_file(test::kAt89s52State, code), "/PF1 BLINK.BIN",
         "an AT89S52 answered (signature 1E 52 06); give --chip=at89s52"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.command);
        test::TempDir dir;
        test::write_bytes(dir.path("BLINK.BIN"),
                          test::read_bytes(KELPOR_SOURCE_DIR "/examples/blink.bin"));
        dir.add("CHIP.SIM", c.state);
        const test::Launcher launcher{.device = "sim:CHIP.SIM", .setup = {.cwd = dir.root()}};
        const auto run =
            launcher.run(c.chip ? std::string("--chip=") + c.chip + " " + c.command : c.command);
        EXPECT_EQ(run.exit_code, kExitWrongPart);
        EXPECT_EQ(run.err, "kelpor: " + c.err + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir.path("BACK.BIN")));
        EXPECT_EQ(dir.contents("CHIP.SIM"), c.state);
    }
}

// --chip=auto on the real executable: each chip is found and the run is the one --chip naming
// it makes (stdout, exit code, files, the chip file), with one line first on stderr of what was
// found; no answer is an AT89S8252 assumed. A new simulated chip is an AT89S8252. (Each part, an
// empty socket and a read are the in-process FindChipPart tests'.)
TEST(ChipAutoBinary, RunsAsIfThePartFoundWereNamed) {
    struct Socket {
        const char* what;
        const char* chip;  // as --chip names it
        std::string device;
        std::string state;  // CHIP.SIM before; empty: none
        std::string found;
    };
    const Bytes code = test::pattern(4096);
    const std::string kAssumed =
        "kelpor: --chip=auto: no AT89S51 or AT89S52 answered the programming enable; an "
        "AT89S8252 is assumed (it has no signature to read)\n";
    const Socket kSockets[] = {
        {"AT89S51", "at89s51", "sim:CHIP.SIM", state_file(test::kAt89s51State, code),
         "kelpor: --chip=auto: an AT89S51 answered (signature 1E 51 06)\n"},
        {"AT89S8252", "at89s8252", "sim:CHIP.SIM,write-us=50", "", kAssumed},
    };
    const Bytes blink = test::read_bytes(KELPOR_SOURCE_DIR "/examples/blink.bin");
    for (const Socket& socket : kSockets) {
        test::TempDir found, named;
        for (const test::TempDir* d : {&found, &named}) {
            test::write_bytes(d->path("BLINK.BIN"), blink);
            if (!socket.state.empty()) d->add("CHIP.SIM", socket.state);
        }
        for (const char* command : {"/PF1 blink.bin", "/CF1 blink.bin"}) {
            SCOPED_TRACE(std::string(socket.what) + " " + command);
            const test::Launcher in_found{.device = socket.device, .setup = {.cwd = found.root()}};
            const test::Launcher in_named{.device = socket.device, .setup = {.cwd = named.root()}};
            const auto run = in_found.run(std::string("--chip=auto ") + command);
            const auto same = in_named.run(std::string("--chip=") + socket.chip + " " + command);
            EXPECT_EQ(run.exit_code, same.exit_code);
            EXPECT_EQ(run.out, same.out);
            EXPECT_EQ(run.err, socket.found + same.err);
            EXPECT_EQ(found.snapshot(), named.snapshot());
        }
    }
}

// --chip in the help; an unknown name is a usage error that lists the names; a simulated chip
// without a file is the part --chip names (an AT89S8252 would not answer: exit 11).
TEST(ChipOption, IsInTheHelpAndNamesTheParts) {
    for (const char* chip : {"--chip=at89s51", "--chip=AT89S52"}) {
        const auto lock = test::run_process(KELPOR_BINARY, {chip, "--lpt1=sim", "/L31"});
        EXPECT_EQ(lock.exit_code, 0) << chip << lock.err;
    }
    const auto help = test::run_process(KELPOR_BINARY, {"--cp437", "--help"});
    EXPECT_NE(help.out.find("\r\n  --chip=NAME  "), std::string::npos) << help.out;
    const auto unknown = test::run_process(KELPOR_BINARY, {"--chip=at89c2051", "/ZZ1"});
    EXPECT_EQ(unknown.exit_code, kExitRejected);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err,
              "kelpor: unknown chip \"at89c2051\" for --chip: at89s8252, at89s51, at89s52 or "
              "auto\n");
}

// --identify on the real executable: what it found on standard output, the port the first
// --lptN gives, its exit codes, the chip file left as it was; a command after it is refused.
TEST(IdentifyBinary, TellsThePartOnTheFirstPortGiven) {
    test::TempDir dir;
    const test::ChildSetup in_dir{.cwd = dir.root()};
    ASSERT_EQ(
        test::run_process(KELPOR_BINARY, {"--chip=at89s52", "--lpt1=sim:S52.SIM", "/L11"}, in_dir)
            .exit_code,
        0);
    const std::string locked = dir.contents("S52.SIM");
    const auto found =
        test::run_process(KELPOR_BINARY, {"--lpt3=sim:S52.SIM", "--identify"}, in_dir);
    EXPECT_EQ(found.exit_code, kExitOk) << found.err;
    EXPECT_EQ(found.out, "LPT3: an AT89S52, signature 1E 52 06; lock bits: LB1 programmed\n");
    EXPECT_EQ(found.err, "");
    EXPECT_EQ(dir.contents("S52.SIM"), locked);

    const auto none =
        test::run_process(KELPOR_BINARY, {"--lpt1=sim:S8252.SIM", "--identify"}, in_dir);
    EXPECT_EQ(none.exit_code, kExitNoAnswer);
    EXPECT_TRUE(none.out.starts_with("LPT1: no AT89S51 or AT89S52 answered")) << none.out;
    EXPECT_TRUE(none.err.starts_with("kelpor: no chip seems to answer on LPT1")) << none.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path("S8252.SIM"))) << "a new chip kept";

    const auto with_command =
        test::run_process(KELPOR_BINARY, {"--lpt1=sim:S52.SIM", "--identify", "/ZZ1"}, in_dir);
    EXPECT_EQ(with_command.exit_code, kExitRejected);
    EXPECT_EQ(with_command.out, "");
    EXPECT_EQ(dir.contents("S52.SIM"), locked);
}

}  // namespace
}  // namespace kelpor
