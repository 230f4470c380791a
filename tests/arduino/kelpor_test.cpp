// kelpor itself with the stock ArduinoISP sketch on the Uno bench as its programmer
// (--lpt1=arduino:PTY), found as the firmware that answers and said so: each operation prints,
// notes, exits and leaves the chip as the same command does on a simulated chip behind the
// port's lines (sim:); SIGINT mid-run lets RESET go at once and the sketch serves the next run;
// a sketch that does not answer (here, at a speed it does not listen at) is exit 8 with what to
// check; the wrong part is exit 11; the AT89S8252 is refused once the sketch has answered.
//
// The AT89S51's 4 KB are read whole; the AT89S52 reads no more than its signature, since its
// 8 KB take the serial line 26 s (kelpor-bench gives the figures).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "arduino_found.h"
#include "console_text.h"
#include "images.h"
#include "launcher.h"
#include "process.h"
#include "run/exit_codes.h"
#include "temp_dir.h"
#include "uno_bench_process.h"

namespace kelpor {
namespace {

using namespace std::chrono_literals;

struct PartCase {
    const char* name;
    const char* option;  // --chip= and part=
    std::vector<const char*> commands;
};

void PrintTo(const PartCase& c, std::ostream* os) { *os << c.name; }
std::string name_of(const ::testing::TestParamInfo<PartCase>& info) { return info.param.name; }

const PartCase kParts[] = {
    {"AT89S51", "at89s51", {"/PF1 IMG.BIN", "/CF1 IMG.BIN", "/RF1 BACK.BIN", "/L21", "/ZZ1"}},
    {"AT89S52", "at89s52", {"/PF1 IMG.BIN", "/CF1 IMG.BIN", "/L31", "/CF1 IMG.BIN", "/ZZ1"}},
};

class KelporOnTheBench : public test::UnoBenchTest {
  protected:
    void start_bench(const std::string& part) {
        bench.emplace("sim:" + dir.path("UNO.SIM") + ",part=" + part + ",vcd=" + trace());
        ASSERT_FALSE(bench->port().empty());
    }
    test::Launcher arduino(const std::string& options = "") const {
        return {.device = "arduino:" + bench->port() + options, .setup = {.cwd = dir.root()}};
    }
    test::Launcher lines(const std::string& part) const {
        return {.device = "sim:LINES.SIM,part=" + part, .setup = {.cwd = dir.root()}};
    }
    // The bench stopped: its chip file and trace written.
    void stop_bench() {
        const test::ProcessResult ended = bench->stop();
        EXPECT_EQ(ended.exit_code, 0) << ended.err;
        std::cout << ended.err;
    }
    std::string trace() const { return dir.path("t.vcd"); }
    // What every run through the sketch says first.
    std::string found() const { return test::sketch_found("LPT1 (arduino:" + bench->port() + ")"); }

    test::TempDir dir;
    std::optional<test::UnoBench> bench;
};

class KelporThroughTheSketch : public KelporOnTheBench,
                               public ::testing::WithParamInterface<PartCase> {};

TEST_P(KelporThroughTheSketch, EachOperationAsOnTheSimulatedChip) {
    const PartCase& part = GetParam();
    test::write_bytes(dir.path("IMG.BIN"), test::pattern(700, 5));
    ASSERT_NO_FATAL_FAILURE(start_bench(part.option));
    const std::string chip = std::string("--chip=") + part.option + " ";
    for (const char* command : part.commands) {
        SCOPED_TRACE(command);
        const auto through = arduino().run(chip + command);
        const std::string back =
            std::filesystem::exists(dir.path("BACK.BIN")) ? dir.contents("BACK.BIN") : "";
        const auto on_lines = lines(part.option).run(chip + command);
        EXPECT_EQ(through.exit_code, on_lines.exit_code) << through.err;
        EXPECT_EQ(through.out, on_lines.out);
        EXPECT_EQ(through.err, found() + on_lines.err);
        if (!back.empty()) {
            EXPECT_EQ(dir.contents("BACK.BIN"), back);
        }
    }
    stop_bench();
    EXPECT_EQ(dir.contents("UNO.SIM"), dir.contents("LINES.SIM"));
    EXPECT_FALSE(test::trace_changes(trace(), "RESET").back().second) << "RESET low at the end";
}

INSTANTIATE_TEST_SUITE_P(Parts, KelporThroughTheSketch, ::testing::ValuesIn(kParts), name_of);

// SIGINT while programming: the run ends with 128 + 2 once the sketch has let RESET go, which
// it does then and there (RESET stays low until the next run raises it), and the next run finds
// the sketch serving it.
TEST_F(KelporOnTheBench, SigintLetsResetGoAndTheSketchServesTheNextRun) {
    test::write_bytes(dir.path("IMG.BIN"), test::pattern(8192, 5));
    ASSERT_NO_FATAL_FAILURE(start_bench("at89s52"));
    test::StartedProcess kelpor = arduino().start("--chip=at89s52 /PF1 IMG.BIN");
    ASSERT_TRUE(kelpor.wait_for_output(std::string(32, '-') + "\r#"));
    ::kill(kelpor.pid(), SIGINT);
    const auto ended = kelpor.wait();
    EXPECT_EQ(ended.exit_code, 128 + SIGINT);
    EXPECT_TRUE(ended.err.starts_with(found()));
    EXPECT_THAT(ended.err.substr(found().size()),
                ::testing::MatchesRegex(
                    "kelpor: the AT89S52 is erased first \\(500 ms\\): its flash cannot rewrite "
                    "a byte without an erase\n" +
                    test::writes_gone_out_pattern() +
                    "kelpor: ended by SIGINT; the port's lines were driven low and released\n"));
    std::this_thread::sleep_for(1s);
    const auto next = arduino().run("--chip=at89s52 /ZZ1");
    EXPECT_EQ(next.exit_code, kExitOk) << next.err;
    stop_bench();
    // From its first level (low), each run raises RESET, pulses it low and raises it again, and
    // lets it fall at its end.
    auto reset = test::trace_changes(trace(), "RESET");
    ASSERT_FALSE(reset.empty());
    EXPECT_FALSE(reset.front().second);
    reset.erase(reset.begin());
    ASSERT_EQ(reset.size(), 8u);
    EXPECT_FALSE(reset[3].second);
    EXPECT_GT(reset[4].first - reset[3].first, 500000u) << "RESET low between the runs";
    EXPECT_FALSE(reset.back().second);
    EXPECT_EQ(dir.contents("UNO.SIM").substr(16, 8192), std::string(8192, '\xFF'))
        << "the next run's erase";
}

// Nothing answers at a speed the sketch does not listen at: after 10 s of asking each firmware
// in turn the run ends with exit code 8, the console line ended, and what to check on stderr.
TEST_F(KelporOnTheBench, NoSketchAnsweringIsExit8WithWhatToCheck) {
    ASSERT_NO_FATAL_FAILURE(start_bench("at89s52"));
    const auto result = arduino(",baud=9600").run("--chip=at89s52 /ZZ1");
    EXPECT_EQ(result.exit_code, kExitNoPort);
    EXPECT_TRUE(result.out.ends_with("Erasing Flash & Eeprom. \r\n")) << result.out;
    const std::string port = bench->port();
    EXPECT_EQ(result.err,
              "kelpor: LPT1 (arduino:" + port +
                  ",baud=9600): neither KELPOR's firmware (at 1000000 baud) nor the ArduinoISP "
                  "sketch (at 9600 baud) answered on " +
                  port +
                  " within 10 s: check that the Arduino runs one of them (README.md, \"An "
                  "Arduino as the programmer\"), that the sketch's BAUDRATE is 9600 (baud=N for "
                  "another), that " +
                  port + " is its port, and that you are in the dialout group\n");
    stop_bench();
}

// The sketch found on an Uno that resets as its port opens (its bootloader a second first), and
// the AT89S8252 refused then with exit 7, the chip never enabled (the trace shows RESET low all
// through).
TEST_F(KelporOnTheBench, TheSketchIsFoundAfterTheResetAndRefusesTheAt89s8252) {
    bench.emplace("sim:" + dir.path("UNO.SIM") + ",part=at89s8252,vcd=" + trace(),
                  std::vector<std::string>{"--reset-on-open=1000"});
    ASSERT_FALSE(bench->port().empty());
    const auto result = arduino().run("/RF1 OUT.BIN");
    EXPECT_EQ(result.exit_code, kExitRejected);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, found() + "kelpor: LPT1 (arduino:" + bench->port() +
                              "): it sends 4-byte instructions and the AT89S8252 takes 3-byte "
                              "ones: give --chip=at89s51 or --chip=at89s52\n");
    stop_bench();
    for (const auto& [us, high] : test::trace_changes(trace(), "RESET")) EXPECT_FALSE(high) << us;
    EXPECT_FALSE(std::filesystem::exists(dir.path("OUT.BIN")));
}

// An AT89S51 named an AT89S52: exit 11 and what answered, as on the port's lines, the chip
// untouched.
TEST_F(KelporOnTheBench, TheWrongPartIsExit11) {
    ASSERT_NO_FATAL_FAILURE(start_bench("at89s51"));
    const auto through = arduino().run("--chip=at89s52 /ZZ1");
    const auto on_lines = lines("at89s51").run("--chip=at89s52 /ZZ1");
    EXPECT_EQ(through.exit_code, kExitWrongPart);
    EXPECT_EQ(through.out, on_lines.out);
    EXPECT_EQ(through.err, found() +
                               "kelpor: the chip's signature 1E 51 06 is an AT89S51's; give "
                               "--chip=at89s51\n");
    EXPECT_EQ(through.err, found() + on_lines.err);
    stop_bench();
}

}  // namespace
}  // namespace kelpor
