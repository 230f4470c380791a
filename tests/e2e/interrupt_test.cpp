// A signal in the middle of a long run, for each operation that runs long: the target leaves
// reset (data register 00h, port released), the console line is ended and nothing more printed,
// stderr names the signal, the exit code is 128 + the signal, no file that existed lost a byte,
// and the chip's state is saved as it stands.
#include <gmock/gmock.h>
#include <signal.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "console_text.h"
#include "fake_ppdev.h"
#include "run/messages.h"

namespace kelpor {
namespace {

using test::kStateCodeAt;

struct SignalCase {
    const char* name;
    const char* command;
    char mark;  // the progress mark of the operation
    int signal_number;
    const char* signal_name;  // as stderr names it
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

const std::vector<std::uint8_t> kImage = test::pattern(8192);
const std::vector<std::uint8_t> kBlank(8192, 0xFF);  // what a compare of the blank chip matches
const std::vector<std::uint8_t> kOld(100, 0x77);     // what OUT.BIN held

class Interrupted : public test::FakePpdev, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(Interrupted, ReleasesTheTargetAndKeepsEveryFile) {
    const SignalCase& c = GetParam();
    const bool programming = c.mark == '#';
    put("IMG.BIN", programming ? kImage : kBlank);
    put("OUT.BIN", kOld);
    const std::string img_before = contents("IMG.BIN"), out_before = contents("OUT.BIN");

    // Slow byte writes make programming long enough that the signal lands mid-run.
    test::StartedProcess kelpor = on_port("", 1000).start(c.command);
    const std::string first_block = std::string(32, '-') + "\r" + c.mark;
    ASSERT_TRUE(kelpor.wait_for_output(first_block));
    ::kill(kelpor.pid(), c.signal_number);
    const auto result = kelpor.wait();

    EXPECT_EQ(result.exit_code, 128 + c.signal_number);
    EXPECT_THAT(result.err,
                ::testing::MatchesRegex((programming ? test::writes_gone_out_pattern() : "") +
                                        "kelpor: ended by " + c.signal_name +
                                        "; the port's lines were driven low and released\n"));
    const std::size_t marks = result.out.find(first_block) + first_block.size() - 1;
    EXPECT_EQ(result.out.find_first_not_of(c.mark, marks), result.out.size() - 2)
        << "only progress marks after the ruler: " << ::testing::PrintToString(result.out);
    EXPECT_THAT(result.out, ::testing::EndsWith("\r\n"));
    EXPECT_EQ(port_record(), test::kReleasedRecord);
    EXPECT_EQ(contents("IMG.BIN"), img_before);
    EXPECT_EQ(contents("OUT.BIN"), out_before) << "a read that did not end replaces nothing";

    // Programming got through its first block before the signal and never to the end; reading
    // and comparing leave the chip blank, and a chip the run did not change makes no file.
    const std::string state = chip_state();
    if (!programming) {
        EXPECT_EQ(state, "");
        return;
    }
    ASSERT_EQ(state.size(), test::kStateFileSize);
    EXPECT_EQ(state.substr(kStateCodeAt, 256), std::string(kImage.begin(), kImage.begin() + 256));
    EXPECT_EQ(static_cast<std::uint8_t>(state[kStateCodeAt + 8191]), 0xFF);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, Interrupted,
    ::testing::Values(SignalCase{"ProgramSigint", "/PF1 IMG.BIN", '#', SIGINT, "SIGINT"},
                      SignalCase{"ProgramSigterm", "/PF1 IMG.BIN", '#', SIGTERM, "SIGTERM"},
                      SignalCase{"ProgramSighup", "/PF1 IMG.BIN", '#', SIGHUP, "SIGHUP"},
                      SignalCase{"ProgramSigquit", "/PF1 IMG.BIN", '#', SIGQUIT, "SIGQUIT"},
                      SignalCase{"ReadSigint", "/RF1 OUT.BIN", '*', SIGINT, "SIGINT"},
                      SignalCase{"CompareSigint", "/CF1 IMG.BIN", '*', SIGINT, "SIGINT"}),
    [](const auto& test) { return std::string(test.param.name); });

struct LateSignalCase {
    const char* name;
    const char* command;
    std::string_view verdict;  // what the console says of the run
};

void PrintTo(const LateSignalCase& c, std::ostream* out) { *out << c.name; }

class SignalInTheFinalRelease : public test::FakePpdev,
                                public ::testing::WithParamInterface<LateSignalCase> {};

// The signal comes in the write that takes the lines low once the operation is over (the
// stand-in sends it): the run had ended, so its console bytes are those of a run without the
// signal, its exit code is the verdict's, and stderr says which it is. A read's file is in
// place.
TEST_P(SignalInTheFinalRelease, KeepsTheVerdictAndItsExitCode) {
    const LateSignalCase& c = GetParam();
    put("IMG.BIN", kImage);
    put("BLANK.BIN", kBlank);
    put("OUT.BIN", kOld);
    const auto plain = on_port().run(c.command);
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    put("OUT.BIN", kOld);

    test::Launcher signalled = on_port();
    signalled.setup.extra_env.push_back("KELPOR_FAKE_PPDEV_SIGNAL=" + std::to_string(SIGINT));
    signalled.setup.extra_env.emplace_back("KELPOR_FAKE_PPDEV_SIGNAL_AT=release");
    const auto result = signalled.run(c.command);

    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, plain.out);
    EXPECT_NE(result.out.find(c.verdict), std::string::npos) << result.out;
    EXPECT_EQ(result.err, plain.err +
                              "kelpor: SIGINT came as the run ended; the exit code is the "
                              "run's own: 0\n");
    EXPECT_EQ(port_record(), test::kReleasedRecord);
    if (std::string_view(c.command).starts_with("/R")) {
        EXPECT_EQ(contents("OUT.BIN"), std::string(kBlank.begin(), kBlank.end()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Operations, SignalInTheFinalRelease,
    ::testing::Values(LateSignalCase{"Program", "/PF1 IMG.BIN", msg_programming_ok},
                      LateSignalCase{"Read", "/RF1 OUT.BIN", msg_operation_completed},
                      LateSignalCase{"Compare", "/CF1 BLANK.BIN", msg_compare_ok},
                      LateSignalCase{"Erase", "/ZZ1", msg_operation_completed},
                      LateSignalCase{"Lock", "/L11", msg_lock_bits_programmed}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace kelpor
