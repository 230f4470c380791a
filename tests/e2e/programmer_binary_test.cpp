// The real kelpor with an Arduino as the programmer (--lpt1=arduino:PATH), on a stand-in for the
// ArduinoISP sketch (fake_sketch.h) in front of a simulated AT89S51 or AT89S52: what the user sees
// is what the simulated chip behind the port's lines shows; a part of three-byte instructions is
// refused before the port is opened; a port that fails mid-run ends it with exit code 8, the
// read's target kept; a signal mid-run lets RESET go and leaves the sketch serving the next run.
// The stock sketch on a simulated Uno is the Arduino test (tests/arduino/).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "arduino_found.h"
#include "console_text.h"
#include "fake_sketch.h"
#include "images.h"
#include "instruction_logs.h"
#include "launcher.h"
#include "named_parts.h"
#include "process.h"
#include "run/exit_codes.h"
#include "run/messages.h"
#include "sim/chip_memory.h"
#include "temp_dir.h"
#include "text/hex.h"

namespace kelpor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An AT89S51, whose 4 KB the simulated chip on the port's lines reads in half the time.
class ThroughTheSketch : public ::testing::Test {
  protected:
    ThroughTheSketch() { test::write_bytes(dir.path("IMG.BIN"), image); }

    test::Launcher on(const std::string& device) const {
        return {.device = device, .setup = {.cwd = dir.root()}};
    }
    test::Launcher arduino() const { return on("arduino:" + uno.path()); }
    // What a run through the sketch says first.
    std::string found() const { return test::sketch_found("LPT1 (arduino:" + uno.path() + ")"); }
    test::ProcessResult run(const test::Launcher& launcher, const std::string& command) const {
        return launcher.run("--chip=at89s51 " + command);
    }

    const Bytes image = test::pattern(600, 9);
    test::TempDir dir;
    test::FakeSketch uno{sim::ChipMemory::blank(test::model("AT89S51"))};
};

// Each command's console, notes and exit code as on a simulated AT89S51 on the port's lines
// (the lock levels and the erase are held to it in process, ops/programmer_test.cpp).
TEST_F(ThroughTheSketch, ShowsWhatTheChipOnThePortsLinesShows) {
    const test::Launcher sim = on("sim:CHIP.SIM,part=at89s51");
    for (const char* command : {"/PF1 IMG.BIN", "/CF1 IMG.BIN", "/RF1 BACK.BIN"}) {
        SCOPED_TRACE(command);
        const auto through = run(arduino(), command);
        const auto lines = run(sim, command);
        EXPECT_EQ(through.exit_code, lines.exit_code) << through.err;
        EXPECT_EQ(through.out, lines.out);
        EXPECT_EQ(through.err, found() + lines.err);
    }
    Bytes back = image;
    back.resize(4096, 0xFF);
    EXPECT_EQ(test::read_bytes(dir.path("BACK.BIN")), back);
    uno.stop();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), uno.memory().code.begin()));
    EXPECT_FALSE(uno.reset_high());
}

// --log through the sketch: each line an instruction the program sent as one UNIVERSAL, in the
// order sent, the chip's answer where the sketch sent 00h.
TEST_F(ThroughTheSketch, TheLogHoldsEveryInstructionSent) {
    const auto result = run(arduino(), "--log=RUN.LOG /RF1 BACK.BIN");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    uno.stop();
    std::vector<std::string> sent;
    for (const std::vector<std::uint8_t>& line :
         test::logged_instructions(dir.contents("RUN.LOG"))) {
        ASSERT_EQ(line.size(), 4u);
        const bool answered = line[0] != 0x40 && line[0] != 0xAC;  // reads, the enable
        std::string v = "V";
        for (std::size_t i = 0; i < 4; ++i)
            v += " " + text::hex(i == 3 && (answered || line[1] == 0x53) ? 0 : line[i], 2);
        sent.push_back(v);
    }
    std::vector<std::string> universals;
    for (const std::string& command : uno.commands())
        if (command.starts_with("V ")) universals.push_back(command);
    EXPECT_EQ(sent, universals);
    EXPECT_EQ(sent.size(), 1u + 3 + 4096) << "the enable, the signature and a read of each byte";
}

// The sketch sends four-byte instructions: without --chip, or with --chip=auto, the command is
// refused with exit code 7 once the sketch has answered, and nothing goes to the chip (the
// sketch hears GET_SYNC alone).
TEST_F(ThroughTheSketch, TheAt89s8252AndTheProbeAreRefusedOnceTheSketchAnswers) {
    const std::string port = "kelpor: LPT1 (arduino:" + uno.path() + "): ";
    const std::pair<std::string, std::string> kCases[] = {
        {"/RF1 OUT.BIN",
         "it sends 4-byte instructions and the AT89S8252 takes 3-byte ones: give "
         "--chip=at89s51 or --chip=at89s52"},
        {"--chip=auto /RF1 OUT.BIN",
         "it sends whole 4-byte instructions, and --chip=auto finds the chip by a probe of "
         "bytes: give --chip=at89s51 or --chip=at89s52"},
    };
    for (const auto& [command, why] : kCases) {
        const auto result = arduino().run(command);
        EXPECT_EQ(result.exit_code, kExitRejected) << command;
        EXPECT_EQ(result.out, "") << command;
        EXPECT_EQ(result.err, found() + port + why + "\n");
    }
    uno.stop();
    for (const std::string& command : uno.commands()) EXPECT_EQ(command, "0");
    EXPECT_FALSE(uno.dropped_answer());
    EXPECT_FALSE(std::filesystem::exists(dir.path("OUT.BIN")));
}

// The sketch keeps its own SCK, 4 us a phase, whatever --xtal says: a crystal it is long enough
// for is noted as changing nothing, and the run goes on as without it; one whose chip needs
// longer phases is refused before the sketch hears anything (exit code 7), with the slowest
// crystal it takes.
TEST_F(ThroughTheSketch, XtalChangesNothingAndASlowerCrystalIsRefused) {
    const std::string port = "kelpor: LPT1 (arduino:" + uno.path() + "): ";
    const std::string sketch = "the ArduinoISP sketch keeps its own SCK, 4 us a phase (125 kHz), ";
    struct Crystal {
        const char* xtal;
        int exit_code;
        std::string err;
    };
    const Crystal kCrystals[] = {
        {"12MHz", 0,
         port + sketch +
             "and the chip on a 12 MHz crystal needs 0.7 us at least: --xtal changes "
             "nothing through it\n"},
        {"2.2MHz", 0,
         port + sketch +
             "and the chip on a 2.2 MHz crystal needs 4 us at least: --xtal changes "
             "nothing through it\n"},
        {"2.1MHz", kExitRejected,
         port + sketch +
             "and the chip on a 2.1 MHz crystal needs 4.2 us: the sketch takes a "
             "crystal of 2.2 MHz or more (on a port's lines --xtal times the phases "
             "for any)\n"},
        {"1kHz", kExitRejected,
         port + sketch +
             "and the chip on a 1 kHz crystal needs 8.8 ms: the sketch takes a "
             "crystal of 2.2 MHz or more (on a port's lines --xtal times the phases "
             "for any)\n"},
    };
    const auto plain = run(arduino(), "/CF1 IMG.BIN");
    for (const Crystal& c : kCrystals) {
        const auto result = run(arduino(), std::string("--xtal=") + c.xtal + " /CF1 IMG.BIN");
        EXPECT_EQ(result.exit_code, c.exit_code ? c.exit_code : plain.exit_code) << c.xtal;
        EXPECT_EQ(result.out, c.exit_code ? "" : plain.out) << c.xtal;
        EXPECT_EQ(result.err,
                  found() + c.err + (c.exit_code ? "" : plain.err.substr(found().size())))
            << c.xtal;
    }
    uno.stop();
    const std::vector<std::string> served = uno.commands();
    EXPECT_EQ(std::count(served.begin(), served.end(), "B E0"), 3) << "the refused runs sent none";
}

// The port going away mid-read: exit code 8, the console line ended, the reason on stderr, and
// the read's target as it was.
TEST(SketchFailing, APortThatFailsMidRunIsExit8WithTheTargetKept) {
    test::TempDir dir;
    test::FakeSketch uno(sim::ChipMemory::blank(test::model("AT89S52")), {.hang_up_after = 1000});
    const std::string old = "old";
    dir.add("OUT.BIN", &old);
    const test::Launcher arduino{.device = "arduino:" + uno.path(), .setup = {.cwd = dir.root()}};
    const auto result = arduino.run("--chip=at89s52 /RF1 OUT.BIN");
    EXPECT_EQ(result.exit_code, kExitNoPort);
    // The enable, the signature and 996 reads answered: three marks, the line ended.
    EXPECT_EQ(result.out,
              test::header("OUT.BIN", msg_dir_read, 'F') + std::string(32, '-') + "\r***\r\n");
    EXPECT_THAT(result.err, ::testing::StartsWith("kelpor: LPT1 (arduino:" + uno.path() + "): "));
    EXPECT_EQ(dir.contents("OUT.BIN"), "old");
}

// A sketch that answers every command 300 ms late serves a whole run, as a prompt one does.
TEST(SketchLate, ASketchThatAnswersLateServesTheRun) {
    test::TempDir dir;
    test::FakeSketch uno(sim::ChipMemory::blank(test::model("AT89S51")),
                         {.answers_late = std::chrono::milliseconds(300)});
    const auto through =
        test::Launcher{.device = "arduino:" + uno.path(), .setup = {.cwd = dir.root()}}.run(
            "--chip=at89s51 /ZZ1");
    const auto lines =
        test::Launcher{.device = "sim:CHIP.SIM,part=at89s51", .setup = {.cwd = dir.root()}}.run(
            "--chip=at89s51 /ZZ1");
    EXPECT_EQ(through.exit_code, 0) << through.err;
    EXPECT_EQ(through.out, lines.out);
    EXPECT_EQ(through.err, test::sketch_found("LPT1 (arduino:" + uno.path() + ")") + lines.err);
}

// The Arduino gone during the erase's 500 ms (unplugged): RESET could not be held, so the run
// fails there (exit code 8) and never says the erase was done; stderr says it had gone out.
TEST(SketchFailing, AnArduinoGoneDuringTheEraseIsNoEraseDone) {
    test::TempDir dir;
    // The enable, the signature's three bytes and the erase answered; 100 ms later it goes.
    test::FakeSketch uno(sim::ChipMemory::blank(test::model("AT89S51")),
                         {.hang_up_after = 5, .hangs_up_later = std::chrono::milliseconds(100)});
    const auto result =
        test::Launcher{.device = "arduino:" + uno.path(), .setup = {.cwd = dir.root()}}.run(
            "--chip=at89s51 /ZZ1");
    EXPECT_EQ(result.exit_code, kExitNoPort);
    EXPECT_THAT(result.out, ::testing::Not(::testing::HasSubstr(msg_operation_completed)));
    EXPECT_THAT(result.out, ::testing::EndsWith("\r\n"));
    EXPECT_THAT(result.err, ::testing::StartsWith("kelpor: LPT1 (arduino:" + uno.path() + "): "));
    EXPECT_THAT(result.err,
                ::testing::EndsWith("\nkelpor: the chip erase had gone out to the chip before the "
                                    "run ended, and RESET fell before its 500 ms were over: the "
                                    "chip may be erased in part\n"));
}

// SIGINT while the sketch has taken LB2's write and not yet answered it: the run ends with
// 128 + 2, and stderr says which lock bits had gone out, as the chip shows them.
TEST(SketchInterrupted, TheLockBitsThatHadGoneOutAreNamed) {
    test::TempDir dir;
    test::FakeSketch uno(sim::ChipMemory::blank(test::model("AT89S51")),
                         {.drops_answer_to = "V AC E2"});
    test::StartedProcess kelpor =
        test::Launcher{.device = "arduino:" + uno.path(), .setup = {.cwd = dir.root()}}.start(
            "--chip=at89s51 /L31");
    while (!uno.dropped_answer() && !kelpor.ended_within(std::chrono::milliseconds(10))) {
    }
    ASSERT_TRUE(uno.dropped_answer());
    ::kill(kelpor.pid(), SIGINT);
    const auto result = kelpor.wait();
    EXPECT_EQ(result.exit_code, 128 + SIGINT);
    EXPECT_EQ(
        result.err,
        test::sketch_found("LPT1 (arduino:" + uno.path() + ")") +
            "kelpor: LB1 and LB2 had gone out to the chip before the run ended: they may be "
            "programmed (/ZZ1 clears them)\nkelpor: ended by SIGINT; the port's lines were driven "
            "low and released\n");
    uno.stop();
    EXPECT_EQ(uno.memory().lock, 0x3F) << "LB1 and LB2 programmed";
    EXPECT_FALSE(uno.reset_high());
}

// Two runs on one port: the second is refused as an absent port, exit code 8, saying why, and
// sends nothing; the first programs and verifies the chip as if it were alone.
TEST_F(ThroughTheSketch, ASecondRunOnThePortIsRefused) {
    test::write_bytes(dir.path("IMG.BIN"), test::pattern(4096, 9));
    test::StartedProcess first = arduino().start("--chip=at89s51 /PF1 IMG.BIN");
    ASSERT_TRUE(first.wait_for_output(std::string(16, '-') + "\r#"));
    const auto second = run(arduino(), "/CF1 IMG.BIN");
    EXPECT_EQ(second.exit_code, kExitNoPort);
    EXPECT_EQ(second.out, test::absent_port_screen());
    EXPECT_EQ(second.err, "kelpor: LPT1 (arduino:" + uno.path() + "): " + uno.path() +
                              " is in use by another program\n");
    const auto result = first.wait();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find(msg_programming_ok), std::string::npos);
    uno.stop();
    EXPECT_TRUE(std::equal(uno.memory().code.begin(), uno.memory().code.end(),
                           test::pattern(4096, 9).begin()));
}

// SIGINT while programming: the run ends with 128 + 2 once the sketch has let RESET go, and the
// next run finds the sketch serving it.
TEST_F(ThroughTheSketch, ASignalLetsResetGoAndTheNextRunIsServed) {
    test::write_bytes(dir.path("IMG.BIN"), test::pattern(4096, 9));
    test::StartedProcess kelpor = arduino().start("--chip=at89s51 /PF1 IMG.BIN");
    ASSERT_TRUE(kelpor.wait_for_output(std::string(16, '-') + "\r#"));
    ::kill(kelpor.pid(), SIGINT);
    const auto result = kelpor.wait();
    EXPECT_EQ(result.exit_code, 128 + SIGINT);
    EXPECT_THAT(result.err.substr(found().size()),
                ::testing::MatchesRegex(
                    "kelpor: the AT89S51 is erased first \\(500 ms\\): its flash cannot rewrite "
                    "a byte without an erase\n" +
                    test::writes_gone_out_pattern() +
                    "kelpor: ended by SIGINT; the port's lines were driven low and released\n"));
    const auto next = run(arduino(), "/CF1 IMG.BIN");
    EXPECT_EQ(next.exit_code, kExitDifferent) << next.err;
    uno.stop();
    const std::vector<std::string> served = uno.commands();
    const auto leaves = std::count(served.begin(), served.end(), "Q");
    EXPECT_EQ(leaves, 4) << "two runs, each entering afresh and leaving";
    EXPECT_FALSE(uno.reset_high());
}

// The port is left with the modes and speed it was found with, by a run that ends as it should
// and by one that a signal ends.
TEST_F(ThroughTheSketch, ThePortIsLeftAsItWasFound) {
    test::write_bytes(dir.path("IMG.BIN"), test::pattern(4096, 9));
    const termios found = test::shell_settings(uno.settings());
    uno.set_settings(found);
    const auto compared = run(arduino(), "/CF1 IMG.BIN");
    EXPECT_EQ(compared.exit_code, kExitDifferent) << compared.err;
    EXPECT_TRUE(test::same_settings(uno.settings(), found)) << "after a run that ended";
    test::StartedProcess kelpor = arduino().start("--chip=at89s51 /PF1 IMG.BIN");
    ASSERT_TRUE(kelpor.wait_for_output(std::string(16, '-') + "\r#"));
    ::kill(kelpor.pid(), SIGINT);
    EXPECT_EQ(kelpor.wait().exit_code, 128 + SIGINT);
    EXPECT_TRUE(test::same_settings(uno.settings(), found)) << "after a run that SIGINT ended";
}

}  // namespace
}  // namespace kelpor
