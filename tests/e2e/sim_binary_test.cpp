// The real executable driving the simulated chip, one command after another on one chip state
// file, as a user would: erase, program, compare, read back, lock, and the failures. The slower
// build, whose one difference is its calibration target, programs, compares and reads in
// process (tests/ops/builds_test.cpp), and erases here (tests/e2e/parts_binary_test.cpp).
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "console_text.h"
#include "images.h"
#include "launcher.h"
#include "run/messages.h"
#include "sim/state_file.h"
#include "state_layout.h"
#include "temp_dir.h"

namespace kelpor {
namespace {

using test::kStateCodeAt;
using test::kStateDataAt;
using test::kStateLockAt;
using ::testing::EndsWith;

class SimBinary : public ::testing::Test {
  protected:
    test::ProcessResult kelpor(const std::string& command, const std::string& options = "") {
        return test::Launcher{.device = "sim:CHIP.SIM,write-us=50" + options,
                              .setup = {.cwd = dir.root()},
                              .program = build}
            .run(command);
    }
    std::vector<std::uint8_t> chip() const { return test::read_bytes(dir.path("CHIP.SIM")); }
    std::string build = KELPOR_BINARY;
    test::TempDir dir;
};

TEST_F(SimBinary, EraseAndLockBits) {
    sim::save_state_file(dir.path("CHIP.SIM"), test::patterned_chip());
    auto erase = kelpor("/ZZ1");
    EXPECT_EQ(erase.exit_code, 0);
    EXPECT_EQ(erase.out, std::string(msg_default_file_warning) + std::string(msg_banner) + "0378" +
                             std::string(msg_file_label) + "TEMP.BIN" + std::string(msg_erasing) +
                             std::string(msg_operation_completed) + "\r\n");
    auto state = chip();
    ASSERT_EQ(state.size(), test::kStateFileSize);
    EXPECT_EQ(std::string(state.begin(), state.begin() + kStateCodeAt), test::kStateHeader);
    EXPECT_EQ(std::vector(state.begin() + kStateCodeAt, state.end()),
              std::vector<std::uint8_t>(test::kStateFileSize - kStateCodeAt, 0xFF));

    auto lock = kelpor("/L21");
    EXPECT_EQ(lock.exit_code, 0);
    EXPECT_THAT(lock.out, EndsWith(std::string(msg_programming_lock_bits) + std::string(msg_lb12) +
                                   std::string(msg_lock_bits_programmed)));
    EXPECT_EQ(chip()[kStateLockAt], 0x3F);

    const auto before = chip();
    auto wrong = kelpor("/LF1");
    EXPECT_EQ(wrong.exit_code, 7);
    EXPECT_THAT(wrong.out,
                EndsWith(std::string(msg_banner) + "0378" + std::string(msg_wrong_lock_bits)));
    EXPECT_EQ(chip(), before);
}

// The real executable programs, compares and reads back; each build's calibration, where its
// target matters, is the in-process Builds tests' (tests/ops/builds_test.cpp).
TEST_F(SimBinary, ProgramCompareAndReadBack) {
    const auto image = test::pattern(300);
    test::write_bytes(dir.path("IMG.BIN"), image);
    for (char mem : {'F', 'E'}) {
        const std::string m(1, mem);
        auto program = kelpor("/P" + m + "1 img.bin");
        EXPECT_EQ(program.exit_code, 0) << program.out;
        EXPECT_THAT(program.out,
                    EndsWith("-\r#\r" + std::string(msg_programming_ok) + test::crc_line(image)));
        auto compare = kelpor("/C" + m + "1 img.bin");
        EXPECT_EQ(compare.exit_code, 0);
        EXPECT_THAT(compare.out,
                    EndsWith("-\r*" + std::string(msg_compare_ok) + test::crc_line(image)));
    }
    auto read = kelpor("/RF1 back.bin");
    EXPECT_EQ(read.exit_code, 0);
    auto expected = image;
    expected.resize(8192, 0xFF);
    EXPECT_EQ(test::read_bytes(dir.path("back.bin")), expected);
    EXPECT_THAT(read.out,
                EndsWith(std::string(msg_operation_completed) + test::crc_line(expected)));
    const auto state = chip();
    const auto data = state.begin() + kStateDataAt;
    EXPECT_EQ(std::vector(data, data + static_cast<long>(image.size())), image);
}

TEST_F(SimBinary, FailuresEndWithTheirCodes) {
    test::write_bytes(dir.path("IMG.BIN"), test::pattern(600));
    auto stuck = kelpor("/PF1 IMG.BIN", ",stuck=0x123");
    EXPECT_EQ(stuck.exit_code, 5);
    EXPECT_THAT(stuck.out, EndsWith(std::string(msg_retries_exceeded) + "0123\r\n"));

    // The chip holds the image up to the stuck byte and FFh from there on.
    auto changed = test::pattern(600);
    std::fill(changed.begin() + 0x123, changed.end(), 0xFF);
    changed[0x1A3] = 0xA3;
    test::write_bytes(dir.path("CHANGED.BIN"), changed);
    auto compare = kelpor("/CF1 CHANGED.BIN");
    EXPECT_EQ(compare.exit_code, 6);
    EXPECT_THAT(compare.out, EndsWith("\rFlash Compare Error. Address:01A3 Flash:FF File:A3\r\n"));

    const std::vector<std::uint8_t> old(10, 0x42);
    test::write_bytes(dir.path("RO.BIN"), old);
    ASSERT_EQ(::chmod(dir.path("RO.BIN").c_str(), 0444), 0);
    auto read = kelpor("/RE1 RO.BIN");
    EXPECT_EQ(read.exit_code, 3);
    EXPECT_EQ(read.out, test::header("RO.BIN", msg_dir_read, 'E') + std::string(msg_io_error_3))
        << "refused before the chip is read";
    EXPECT_EQ(test::read_bytes(dir.path("RO.BIN")), old);

    test::write_bytes(dir.path("EMPTY.BIN"), {});
    auto empty = kelpor("/PE1 EMPTY.BIN");
    EXPECT_EQ(empty.exit_code, 2);
    EXPECT_THAT(empty.out, EndsWith(std::string(msg_io_error_2)));
}

// A port whose every access takes most of a unit delay's calibrated time or more (5 and 10 us
// in kelpor, whose 1920 a 10 ms are 5.2 us each; 40 in kelpor-slow, 39 us each) still holds
// RESET high for the chip's 10 ms before programming enable.
TEST_F(SimBinary, ASlowPortProgramsInEitherBuild) {
    const auto image = test::pattern(16);
    test::write_bytes(dir.path("IMG.BIN"), image);
    const std::pair<std::string, int> kCases[] = {
        {KELPOR_BINARY, 5}, {KELPOR_BINARY, 10}, {KELPOR_SLOW_BINARY, 40}};
    for (const auto& [program, io_us] : kCases) {
        const std::string what = program.substr(program.rfind('/') + 1) + " at " +
                                 std::to_string(io_us) + " us an access";
        build = program;
        ::unlink(dir.path("CHIP.SIM").c_str());
        const auto run = kelpor("/PF1 IMG.BIN", ",io-us=" + std::to_string(io_us));
        EXPECT_EQ(run.exit_code, 0) << what << ": " << run.err;
        EXPECT_THAT(run.out, EndsWith(std::string(msg_programming_ok) + test::crc_line(image)))
            << what;
        const auto state = chip();
        ASSERT_GE(state.size(), kStateCodeAt + image.size()) << what;
        EXPECT_TRUE(std::equal(image.begin(), image.end(), state.begin() + kStateCodeAt)) << what;
    }
}

// A chip on a crystal too slow for kelpor's phases (24 clocks at 4 MHz: 6 us) takes none of its
// instructions, and says so when it is put away (kelpor-slow's phases hold it: the chip bench
// shows both, tests/link/phases_test.cpp).
TEST_F(SimBinary, AChipOnASlowCrystalTellsOfThePhasesTooShortForIt) {
    test::write_bytes(dir.path("IMG.BIN"), test::pattern(16));
    const auto run = test::Launcher{.device = "sim:CHIP.SIM,write-us=50,xtal=4MHz",
                                    .setup = {.cwd = dir.root(), .short_phases_expected = true}}
                         .run("/PF1 IMG.BIN");
    EXPECT_EQ(run.exit_code, 5);
    EXPECT_THAT(run.out, EndsWith(std::string(msg_retries_exceeded) + "0000\r\n"));
    EXPECT_THAT(run.err, ::testing::ContainsRegex(
                             "kelpor: the simulated AT89S8252 saw [0-9]+ SCK phases under the data "
                             "sheet's minimum, 24 clocks at 4 MHz \\(6000 ns\\); the shortest "
                             "lasted [0-9]+ ns, and the instructions they fell in were ignored\n"));
}

// The notes of a slow crystal through the real builds (in process on the chip bench,
// tests/ops/parts_test.cpp, for each symptom): kelpor-slow names its own floor and no slower
// build; --xtal at the chip's crystal programs a chip that the default timing is too fast for.
TEST_F(SimBinary, ASlowCrystalIsNamedAndTimedFor) {
    test::write_bytes(dir.path("IMG.BIN"), test::pattern(16));
    const test::Launcher slow{
        .device = "sim,nochip", .setup = {.cwd = dir.root()}, .program = KELPOR_SLOW_BINARY};
    const auto none = slow.run("--chip=at89s51 /CF1 IMG.BIN");
    EXPECT_EQ(none.exit_code, 11);
    EXPECT_EQ(none.err,
              "kelpor: no AT89S51 answered the programming enable (is the chip powered and the "
              "cable on LPT1?); on a crystal below about 0.41 MHz the default timing is too fast "
              "for an AT89S51: give --xtal=FREQ (the chip's crystal)\n");

    const test::Launcher at_2mhz{.device = "sim:B.SIM,part=at89s52,xtal=2MHz,write-us=50",
                                 .setup = {.cwd = dir.root()}};
    for (const char* command : {"/PF1 IMG.BIN", "/CF1 IMG.BIN"}) {
        const auto run = at_2mhz.run(std::string("--chip=at89s52 --xtal=2MHz ") + command);
        EXPECT_EQ(run.exit_code, 0) << command << run.err;
    }
}

// A chip file in use by another run is refused like an absent port, saying why.
TEST_F(SimBinary, SecondRunOnTheSameChipIsRefused) {
    ASSERT_EQ(kelpor("/L11").exit_code, 0);
    const int held = ::open(dir.path("CHIP.SIM.lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const auto before = chip();
    auto refused = kelpor("/ZZ1");
    ::close(held);
    EXPECT_EQ(refused.exit_code, 8);
    EXPECT_EQ(refused.out, std::string(msg_port_not_available) + std::string(msg_help_screen));
    EXPECT_NE(refused.err.find("CHIP.SIM"), std::string::npos) << refused.err;
    EXPECT_EQ(chip(), before);
}

}  // namespace
}  // namespace kelpor
