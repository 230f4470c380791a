// The real kelpor with an Arduino running KELPOR's firmware as the programmer
// (--lpt1=arduino:PATH), on a stand-in for the firmware (fake_firmware.h) in front of a
// simulated AT89S8252 or AT89S51: what the user sees is what the simulated chip behind the
// port's lines shows; a firmware found after its Uno's bootloader, and one of another version;
// answers and requests lost or corrupted on the line are recovered, each byte written once; a
// firmware that stops answering, hangs up, starts afresh or refuses a request ends the run with
// exit code 8 and the reason, the read's target kept; a signal mid-run lets RESET go and the
// next run is served. The real firmware on a simulated Uno is the Arduino test (tests/arduino/).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "arduino_found.h"
#include "case_names.h"
#include "console_text.h"
#include "fake_firmware.h"
#include "images.h"
#include "launcher.h"
#include "named_parts.h"
#include "process.h"
#include "run/exit_codes.h"
#include "run/messages.h"
#include "sim/chip_memory.h"
#include "temp_dir.h"

namespace kelpor {
namespace {

using Bytes = std::vector<std::uint8_t>;

class ThroughTheFirmware : public ::testing::Test {
  protected:
    ThroughTheFirmware() { test::write_bytes(dir.path("IMG.BIN"), image); }

    void start(const char* part = "AT89S8252", test::FirmwareFaults faults = {}) {
        uno.emplace(sim::ChipMemory::blank(test::model(part)), faults);
    }
    test::Launcher on(const std::string& device) const {
        return {.device = device, .setup = {.cwd = dir.root()}};
    }
    test::Launcher arduino() const { return on("arduino:" + uno->path()); }
    std::string port() const { return "kelpor: LPT1 (arduino:" + uno->path() + "): "; }
    std::string found() const { return test::firmware_found("LPT1 (arduino:" + uno->path() + ")"); }
    // Each code byte written no more than once.
    void expect_each_written_once() {
        std::vector<std::uint16_t> writes = uno->writes();
        std::sort(writes.begin(), writes.end());
        EXPECT_EQ(std::adjacent_find(writes.begin(), writes.end()), writes.end())
            << "a byte written twice";
    }

    const Bytes image = test::pattern(300, 9);
    test::TempDir dir;
    std::optional<test::FakeFirmware> uno;
};

// Each command's console, notes and exit code as on a simulated AT89S8252 on the port's lines,
// the file read the same, RESET low at the end. The chip on the lines runs at 24 MHz: what is
// compared is what the console shows, and there the lines' calibrated phases have room, so that
// a loop a busy machine speeds up in the middle of a run makes none too short.
TEST_F(ThroughTheFirmware, ShowsWhatTheChipOnThePortsLinesShows) {
    start();
    const test::Launcher sim = on("sim:CHIP.SIM,part=at89s8252,xtal=24MHz");
    for (const char* command : {"/PF1 IMG.BIN", "/CF1 IMG.BIN", "/PE1 IMG.BIN", "/RE1 BACK.BIN",
                                "--xtal=12MHz /CE1 IMG.BIN", "--chip=auto /CE1 IMG.BIN"}) {
        SCOPED_TRACE(command);
        const auto through = arduino().run(command);
        const Bytes back = test::read_bytes(dir.path("BACK.BIN"));
        const auto lines = sim.run(command);
        EXPECT_EQ(through.exit_code, lines.exit_code) << through.err;
        EXPECT_EQ(through.out, lines.out);
        EXPECT_EQ(through.err, found() + lines.err);
        EXPECT_EQ(test::read_bytes(dir.path("BACK.BIN")), back);
    }
    uno->stop();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), uno->memory().code.begin()));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), uno->memory().data.begin()));
    EXPECT_FALSE(uno->reset_high());
    expect_each_written_once();
}

// A firmware that starts 1.5 s after the port opens, as after an Uno's bootloader, is waited
// for; one of another major version is not spoken to: exit 8, saying so, nothing raised.
TEST(FirmwareFound, LateOrOfAnotherVersion) {
    test::TempDir dir;
    {
        test::FakeFirmware uno(sim::ChipMemory::blank(test::model("AT89S8252")),
                               {.starts_after = std::chrono::milliseconds(1500)});
        const auto result =
            test::Launcher{.device = "arduino:" + uno.path(), .setup = {.cwd = dir.root()}}.run(
                "/ZZ1");
        EXPECT_EQ(result.exit_code, kExitOk) << result.err;
    }
    test::FakeFirmware uno(sim::ChipMemory::blank(test::model("AT89S8252")), {.major = 2});
    const auto result =
        test::Launcher{.device = "arduino:" + uno.path(), .setup = {.cwd = dir.root()}}.run("/ZZ1");
    EXPECT_EQ(result.exit_code, kExitNoPort);
    EXPECT_EQ(result.err, "kelpor: LPT1 (arduino:" + uno.path() +
                              "): KELPOR's firmware 2.0 answered on " + uno.path() +
                              ", and this kelpor speaks version 1: load the firmware built with "
                              "this kelpor\n");
    uno.stop();
    for (const std::string& request : uno.requests())
        EXPECT_THAT(request, ::testing::StartsWith("HELLO")) << "nothing but HELLO";
}

struct Recovered {
    const char* name;
    test::FirmwareFaults faults;
};

void PrintTo(const Recovered& c, std::ostream* os) { *os << c.name; }

const Recovered kRecovered[] = {
    {"LostAnswer", {.loses_answer = 4}},
    {"CorruptAnswer", {.corrupts_answer = 5}},
    {"LostRequest", {.loses_request = 6}},
};

class FirmwareLineFaults : public ThroughTheFirmware,
                           public ::testing::WithParamInterface<Recovered> {};

// An answer lost or corrupted, or a request lost, on the line: POLL and STATUS recover it, the
// run ends as on a clean line, and no byte is written twice.
TEST_P(FirmwareLineFaults, AreRecoveredEachByteWrittenOnce) {
    start("AT89S51", GetParam().faults);
    const auto through = arduino().run("--chip=at89s51 /PF1 IMG.BIN");
    const auto lines = on("sim:CHIP.SIM,part=at89s51").run("--chip=at89s51 /PF1 IMG.BIN");
    EXPECT_EQ(through.exit_code, kExitOk) << through.err;
    EXPECT_EQ(through.out, lines.out);
    EXPECT_EQ(through.err, found() + lines.err);
    uno->stop();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), uno->memory().code.begin()));
    expect_each_written_once();
    EXPECT_THAT(uno->requests(), ::testing::Contains("POLL"));
}

INSTANTIATE_TEST_SUITE_P(Faults, FirmwareLineFaults, ::testing::ValuesIn(kRecovered),
                         test::CaseName{});

struct Failing {
    const char* name;
    test::FirmwareFaults faults;
    const char* reason;  // the stderr line after the port's name
};

void PrintTo(const Failing& c, std::ostream* os) { *os << c.name; }

// Mid-read of the AT89S8252's flash (its requests: the RAISE, then batches of 32 reads).
const Failing kFailing[] = {
    {"StopsAnswering",
     {.stops_after = 40},
     "KELPOR's firmware stopped answering (30 POLLs unanswered): check the USB cable and the "
     "board"},
    {"StartsAfresh",
     {.resets_after = 40},
     "KELPOR's firmware started afresh during the run (the Arduino was reset, or its session "
     "ended after 10 s without kelpor): what it had not answered may or may not have been "
     "done"},
    {"RefusesARequest",
     {.refuses_request = 40},
     "KELPOR's firmware refused a request as malformed: it is not the firmware this kelpor "
     "speaks to (load the one built with it)"},
    {"HangsUp", {.hangs_up_after = 40}, nullptr},
};

class FirmwareFailing : public ThroughTheFirmware, public ::testing::WithParamInterface<Failing> {};

// Exit code 8, the console line ended, the reason on stderr, the read's target as it was.
TEST_P(FirmwareFailing, EndsTheRunWithExit8AndTheReason) {
    start("AT89S8252", GetParam().faults);
    const std::string old = "old";
    dir.add("OUT.BIN", &old);
    const auto result = arduino().run("/RF1 OUT.BIN");
    EXPECT_EQ(result.exit_code, kExitNoPort);
    EXPECT_THAT(result.out, ::testing::StartsWith(test::header("OUT.BIN", msg_dir_read, 'F') +
                                                  std::string(32, '-')));
    EXPECT_THAT(result.out, ::testing::EndsWith("\r\n"));
    ASSERT_TRUE(result.err.starts_with(found() + port())) << result.err;
    if (GetParam().reason) {
        EXPECT_THAT(result.err, ::testing::HasSubstr(port() + GetParam().reason + "\n"));
    }
    EXPECT_EQ(dir.contents("OUT.BIN"), "old");
}

INSTANTIATE_TEST_SUITE_P(Faults, FirmwareFailing, ::testing::ValuesIn(kFailing), test::CaseName{});

// SIGINT while programming: the run ends with 128 + 2 once the firmware has released the lines,
// RESET is low, and the next run is served.
TEST_F(ThroughTheFirmware, ASignalLetsResetGoAndTheNextRunIsServed) {
    start();
    test::write_bytes(dir.path("IMG.BIN"), test::pattern(8192, 9));
    test::StartedProcess kelpor = arduino().start("/PF1 IMG.BIN");
    ASSERT_TRUE(kelpor.wait_for_output(std::string(32, '-') + "\r#"));
    ::kill(kelpor.pid(), SIGINT);
    const auto result = kelpor.wait();
    EXPECT_EQ(result.exit_code, 128 + SIGINT);
    EXPECT_THAT(result.err,
                ::testing::EndsWith(
                    "kelpor: ended by SIGINT; the port's lines were driven low and released\n"));
    const auto next = arduino().run("/ZZ1");
    EXPECT_EQ(next.exit_code, kExitOk) << next.err;
    uno->stop();
    EXPECT_FALSE(uno->reset_high());
    expect_each_written_once();
    EXPECT_THAT(uno->requests(), ::testing::Contains(::testing::StartsWith("RELEASE")));
}

}  // namespace
}  // namespace kelpor
