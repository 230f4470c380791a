// kelpor itself with KELPOR's own firmware, as the build made it, on the Uno bench as its
// programmer (--lpt1=arduino:PTY), in front of the simulated AT89S51, AT89S52 and AT89S8252:
// every operation of each part prints, notes, exits and leaves the chip as the same command
// does on a simulated chip behind the port's lines (sim:), with the default timing and with
// --xtal=12MHz, whose SCK phases the chip sees at or above its part's minimum; --chip=auto and
// --identify as on the lines. The faults: a firmware that stops answering mid-run and a port
// that goes away (exit 8, the read's target kept), a line that corrupts and loses bytes (the
// run ends right, and says which baud= to give), SIGINT mid-run (RESET let go, the next run
// served); an Uno that resets as its port opens, and baud= moving the firmware's rate.
//
// Without simavr or avr-gcc every test skips with the reason; where KELPOR_ARDUINO_REQUIRED is
// set (CI) it fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "arduino_found.h"
#include "case_names.h"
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
    const char* option;        // --chip= and part=
    std::uint32_t minimum_ns;  // the least SCK phase at 12 MHz: 8 or 24 clocks
    std::vector<const char*> commands;
};

// Every operation of each part, and a lock that the next commands meet; a command that names
// no part by --chip= is given the case's.
const PartCase kParts[] = {
    {"AT89S51",
     "at89s51",
     667,
     {"/PF1 IMG.BIN", "/CF1 IMG.BIN", "/RF1 BACK.BIN", "--identify", "--chip=auto /CF1 IMG.BIN",
      "/L21", "/CF1 IMG.BIN", "/ZZ1", "/CF1 IMG.BIN"}},
    {"AT89S52",
     "at89s52",
     667,
     {"/PF1 IMG.BIN", "/CF1 IMG.BIN", "/RF1 BACK.BIN", "--chip=auto /RF1 BACK.BIN", "/L31",
      "--identify", "/RF1 BACK.BIN", "/ZZ1"}},
    {"AT89S8252",
     "at89s8252",
     2000,
     {"/PF1 IMG.BIN", "/CF1 IMG.BIN", "/RF1 BACK.BIN", "/PE1 IMG.BIN", "/CE1 IMG.BIN",
      "/RE1 BACK.BIN", "--chip=auto /CE1 IMG.BIN", "--identify", "/L11", "/PF1 IMG.BIN", "/ZZ1"}},
};

struct TimingCase {
    const PartCase* part;
    const char* timing;  // host options before the command
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.part->name << " " << c.timing; }

std::vector<TimingCase> timing_cases() {
    std::vector<TimingCase> cases;
    for (const PartCase& part : kParts)
        for (const char* timing : {"", "--xtal=12MHz "}) cases.push_back({&part, timing});
    return cases;
}

std::string timing_name(const ::testing::TestParamInfo<TimingCase>& info) {
    return std::string(info.param.part->name) + (info.param.timing[0] ? "_xtal" : "_default");
}

class KelporOnTheFirmware : public test::FirmwareBenchTest {
  protected:
    void start_bench(const std::string& part, const std::vector<std::string>& more = {}) {
        bench.emplace("sim:" + dir.path("UNO.SIM") + ",part=" + part + ",vcd=" + trace(), more,
                      test::Firmware::kelpor);
        ASSERT_FALSE(bench->port().empty());
    }
    test::Launcher arduino(const std::string& options = "") const {
        return {.device = "arduino:" + bench->port() + options, .setup = {.cwd = dir.root()}};
    }
    // The chip on the lines at 24 MHz, where the lines' calibrated phases have room: what is
    // compared is what the console shows, not how close a phase comes to the part's minimum.
    test::Launcher lines(const std::string& part) const {
        return {.device = "sim:LINES.SIM,part=" + part + ",xtal=24MHz",
                .setup = {.cwd = dir.root()}};
    }
    // What every run through the firmware says first.
    std::string found(const std::string& options = "") const {
        return test::firmware_found("LPT1 (arduino:" + bench->port() + options + ")");
    }
    // The bench stopped: its chip file and trace written. What it said on stderr.
    std::string stop_bench() {
        const test::ProcessResult ended = bench->stop();
        EXPECT_EQ(ended.exit_code, 0) << ended.err;
        std::cout << ended.err;
        bench.reset();
        return ended.err;
    }
    void TearDown() override {
        if (!bench) return;
        bench->thaw();
        std::cout << bench->stop().err;
    }
    std::string trace() const { return dir.path("t.vcd"); }
    // A file's contents, empty where there is none.
    std::string contents(const std::string& name) const {
        return std::filesystem::exists(dir.path(name)) ? dir.contents(name) : "";
    }

    test::TempDir dir;
    std::optional<test::UnoBench> bench;
};

class KelporThroughTheFirmware : public KelporOnTheFirmware,
                                 public ::testing::WithParamInterface<TimingCase> {};

// Each command on the lines of a simulated chip, then through the firmware on a chip that
// starts as that one did: the same console, notes and exit code, the same file read, and at the
// end the same chip. The lines run first, before the bench starts, so that no run of the lines
// shares the machine with the simulated Uno's real-time loop. No phase the chip saw was under
// its part's minimum (the bench would report it); with --xtal the shortest of each kind is at
// that minimum at least.
TEST_P(KelporThroughTheFirmware, EachOperationAsOnTheSimulatedChip) {
    const PartCase& part = *GetParam().part;
    const std::string timing = GetParam().timing;
    test::write_bytes(dir.path("IMG.BIN"), test::pattern(700, 5));
    const auto words = [&](const std::string& command) {
        const std::string chip =
            command.starts_with("--chip=") ? "" : std::string("--chip=") + part.option + " ";
        return timing + chip + command;
    };
    struct OnLines {
        test::ProcessResult run;
        std::string back;  // BACK.BIN after it
    };
    std::vector<OnLines> on_lines;
    for (const std::string command : part.commands) {
        test::ProcessResult run = lines(part.option).run(words(command));
        on_lines.push_back({std::move(run), contents("BACK.BIN")});
    }
    std::filesystem::remove(dir.path("BACK.BIN"));
    ASSERT_NO_FATAL_FAILURE(start_bench(part.option));
    for (std::size_t at = 0; at < part.commands.size(); ++at) {
        SCOPED_TRACE(part.commands[at]);
        const auto through = arduino().run(words(part.commands[at]));
        EXPECT_EQ(through.exit_code, on_lines[at].run.exit_code) << through.err;
        EXPECT_EQ(through.out, on_lines[at].run.out);
        EXPECT_EQ(through.err, found() + on_lines[at].run.err);
        EXPECT_EQ(contents("BACK.BIN"), on_lines[at].back);
    }
    const std::string bench_err = stop_bench();
    EXPECT_EQ(dir.contents("UNO.SIM"), dir.contents("LINES.SIM"));
    EXPECT_FALSE(test::trace_changes(trace(), "RESET").back().second) << "RESET low at the end";
    EXPECT_THAT(bench_err, ::testing::Not(::testing::HasSubstr(" saw ")));
    const test::ShortestPhases shortest = test::shortest_phases(bench_err);
    for (const auto& ns : {shortest.low, shortest.high_send, shortest.high_receive}) {
        ASSERT_TRUE(ns.has_value()) << bench_err;
        EXPECT_GE(*ns, part.minimum_ns) << bench_err;
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, KelporThroughTheFirmware, ::testing::ValuesIn(timing_cases()),
                         timing_name);

// SIGINT while programming: the run ends with 128 + 2 once the firmware has let RESET go, which
// it does with what was on its way, and the next run finds it serving.
TEST_F(KelporOnTheFirmware, SigintLetsResetGoAndTheNextRunIsServed) {
    test::write_bytes(dir.path("IMG.BIN"), test::pattern(8192, 5));
    ASSERT_NO_FATAL_FAILURE(start_bench("at89s52"));
    test::StartedProcess kelpor = arduino().start("--chip=at89s52 /PF1 IMG.BIN");
    ASSERT_TRUE(kelpor.wait_for_output(std::string(32, '-') + "\r###"));
    ::kill(kelpor.pid(), SIGINT);
    const auto ended = kelpor.wait();
    EXPECT_EQ(ended.exit_code, 128 + SIGINT);
    EXPECT_THAT(ended.err.substr(found().size()),
                ::testing::MatchesRegex(
                    "kelpor: the AT89S52 is erased first \\(500 ms\\): its flash cannot rewrite "
                    "a byte without an erase\n" +
                    test::writes_gone_out_pattern() +
                    "kelpor: ended by SIGINT; the port's lines were driven low and released\n"));
    EXPECT_TRUE(ended.err.starts_with(found()));
    std::this_thread::sleep_for(500ms);
    const auto next = arduino().run("--chip=at89s52 /ZZ1");
    EXPECT_EQ(next.exit_code, kExitOk) << next.err;
    stop_bench();
    // Each run raises RESET once and lets it fall at its end: low in between.
    auto reset = test::trace_changes(trace(), "RESET");
    ASSERT_FALSE(reset.empty());
    reset.erase(reset.begin());
    ASSERT_EQ(reset.size(), 4u);
    EXPECT_TRUE(reset[0].second);
    EXPECT_FALSE(reset[1].second);
    EXPECT_GT(reset[2].first - reset[1].first, 400000u) << "RESET low between the runs";
    EXPECT_FALSE(reset.back().second);
    EXPECT_EQ(dir.contents("UNO.SIM").substr(16, 8192), std::string(8192, '\xFF'))
        << "the next run's erase";
}

struct FaultCase {
    const char* name;
    void (*fault)(test::UnoBench& bench);
    const char* reason;  // on stderr
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// An Arduino that hangs, whose port stays; one unplugged, whose port goes.
const FaultCase kFaults[] = {
    {"StopsAnswering", [](test::UnoBench& bench) { bench.freeze(); },
     "KELPOR's firmware stopped answering (30 POLLs unanswered): check the USB cable and the "
     "board"},
    {"GoesAway", [](test::UnoBench& bench) { bench.stop(); }, ""},
};

class KelporFirmwareFaults : public KelporOnTheFirmware,
                             public ::testing::WithParamInterface<FaultCase> {};

// Mid-read: exit code 8, the console line ended, the reason on stderr, the read's target as it
// was. A firmware that hangs is left with RESET held (it lets go by itself later), and so
// says stderr.
TEST_P(KelporFirmwareFaults, MidReadIsExit8WithTheTargetKept) {
    const FaultCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_bench("at89s8252"));
    const std::string old = "old";
    dir.add("OUT.BIN", &old);
    test::StartedProcess kelpor = arduino().start("/RF1 OUT.BIN");
    ASSERT_TRUE(kelpor.wait_for_output(std::string(32, '-') + "\r*"));
    c.fault(*bench);
    const auto result = kelpor.wait();
    EXPECT_EQ(result.exit_code, kExitNoPort);
    EXPECT_THAT(result.out, ::testing::EndsWith("\r\n"));
    EXPECT_THAT(result.out, ::testing::Not(::testing::HasSubstr("Operation Completed")));
    const std::string port = "kelpor: LPT1 (arduino:" + bench->port() + "): ";
    EXPECT_TRUE(result.err.starts_with(found() + port)) << result.err;
    if (*c.reason != '\0') {
        EXPECT_THAT(result.err, ::testing::HasSubstr(port + c.reason + "\n"));
        EXPECT_THAT(result.err,
                    ::testing::EndsWith(": the lines could not be driven low (KELPOR's firmware "
                                        "answered neither RELEASE nor HELLO; it lets RESET go "
                                        "by itself 10 s after kelpor went quiet); the target "
                                        "may still be held in reset\n"));
    }
    EXPECT_EQ(dir.contents("OUT.BIN"), "old");
    bench->thaw();
}

INSTANTIATE_TEST_SUITE_P(Faults, KelporFirmwareFaults, ::testing::ValuesIn(kFaults),
                         test::CaseName{});

class KelporOnAFaultyLine : public KelporOnTheFirmware,
                            public ::testing::WithParamInterface<const PartCase*> {};

// A line that loses or changes one byte in 400 each way: programming, comparing and reading
// come out as on a clean line, and stderr says, after what the run said, which slower rate to
// give (where the run is long enough for the line to have failed: its compare is short).
TEST_P(KelporOnAFaultyLine, EndsRightAndSaysWhichBaudToGive) {
    const PartCase& part = *GetParam();
    test::write_bytes(dir.path("IMG.BIN"), test::pattern(2048, 3));
    ASSERT_NO_FATAL_FAILURE(start_bench(part.option, {"--line-faults=400"}));
    const std::string chip = std::string("--chip=") + part.option + " ";
    const std::string advice = "kelpor: LPT1 \\(arduino:" + bench->port() +
                               "\\): [0-9]+ frames failed their check at 1000000 baud and were "
                               "sent again, which slows the run down: where the line corrupts "
                               "frames at that speed \\(some Uno boards' USB bridges above "
                               "500000 baud\\), give baud=500000 \\(arduino:" +
                               bench->port() + ",baud=500000\\)\n";
    for (const std::string command : {"/PF1 IMG.BIN", "/CF1 IMG.BIN", "/RF1 BACK.BIN"}) {
        SCOPED_TRACE(command);
        const auto through = arduino().run(chip + command);
        const std::string back = contents("BACK.BIN");
        const auto on_lines = lines(part.option).run(chip + command);
        EXPECT_EQ(through.exit_code, on_lines.exit_code) << through.err;
        EXPECT_EQ(through.out, on_lines.out);
        ASSERT_TRUE(through.err.starts_with(found() + on_lines.err)) << through.err;
        EXPECT_THAT(
            through.err.substr(found().size() + on_lines.err.size()),
            ::testing::MatchesRegex(command.starts_with("/CF1") ? "(" + advice + ")?" : advice));
        EXPECT_EQ(contents("BACK.BIN"), back);
    }
    EXPECT_THAT(stop_bench(), ::testing::HasSubstr("uno_bench: line faults: "));
    EXPECT_EQ(dir.contents("UNO.SIM"), dir.contents("LINES.SIM"));
}

std::string part_name(const ::testing::TestParamInfo<const PartCase*>& info) {
    return info.param->name;
}

INSTANTIATE_TEST_SUITE_P(Parts, KelporOnAFaultyLine, ::testing::Values(&kParts[1], &kParts[2]),
                         part_name);

// An Uno that resets whenever its port opens, its bootloader running for a second first: each
// run waits for the firmware and is served, the AT89S8252 and --chip=auto among them.
TEST_F(KelporOnTheFirmware, AnUnoThatResetsAsItsPortOpensIsWaitedFor) {
    ASSERT_NO_FATAL_FAILURE(start_bench("at89s8252", {"--reset-on-open=1000"}));
    for (const char* command : {"/ZZ1", "--chip=auto /RF1 BACK.BIN"}) {
        const auto result = arduino().run(command);
        EXPECT_EQ(result.exit_code, kExitOk) << command << result.err;
        EXPECT_TRUE(result.err.starts_with(found())) << result.err;
    }
    EXPECT_EQ(dir.contents("BACK.BIN"), std::string(8192, '\xFF'));
}

// baud= moves the firmware to the rate given for the run and back to 1,000,000 at its end, so
// that the next run without it is served at once.
TEST_F(KelporOnTheFirmware, BaudMovesTheFirmwaresRateForTheRun) {
    test::write_bytes(dir.path("IMG.BIN"), test::pattern(1024, 7));
    ASSERT_NO_FATAL_FAILURE(start_bench("at89s52"));
    const auto programmed = arduino(",baud=250000").run("--chip=at89s52 /PF1 IMG.BIN");
    EXPECT_EQ(programmed.exit_code, kExitOk) << programmed.err;
    EXPECT_TRUE(programmed.err.starts_with(
        "kelpor: LPT1 (arduino:" + bench->port() +
        ",baud=250000): KELPOR's firmware 1.0 answered, at 1000000 baud, and is moved to "
        "250000 baud\n"))
        << programmed.err;
    const auto compared = arduino().run("--chip=at89s52 /CF1 IMG.BIN");
    EXPECT_EQ(compared.exit_code, kExitOk) << compared.err;
    EXPECT_EQ(compared.err, found());
}

}  // namespace
}  // namespace kelpor
