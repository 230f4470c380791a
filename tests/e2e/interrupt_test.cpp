// A signal in the middle of a long run: the target leaves reset (data register 00h), the chip's
// state is saved as it stands, the console line is ended and nothing more printed, stderr says
// which signal ended the run, and the exit code is 128 + the signal.
#include <signal.h>

#include <ostream>
#include <string>
#include <vector>

#include "console_text.h"
#include "fake_ppdev.h"

namespace kelpor {
namespace {

using test::kStateHeaderSize;

struct SignalCase {
    const char* name;
    int signal_number;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class Interrupted : public test::FakePpdev, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(Interrupted, DuringProgrammingReleasesTheTargetAndSavesTheChip) {
    const std::vector<std::uint8_t> image = test::pattern(8192);
    put("IMAGE.BIN", image);
    // Slow byte writes make the run long enough that the signal lands mid-programming.
    test::StartedProcess kelpor(KELPOR_BINARY,
                                {"--cp437", "--lpt1=/dev/parport0", "/PF1", "IMAGE.BIN"}, dir(),
                                fake_port_env("", 1000));
    const std::string first_block = std::string(32, '-') + "\r#";
    ASSERT_TRUE(kelpor.wait_for_output(first_block));
    ::kill(kelpor.pid(), GetParam().signal_number);
    const auto result = kelpor.wait();

    EXPECT_EQ(result.exit_code, 128 + GetParam().signal_number);
    EXPECT_EQ(result.err, std::string("kelpor: ended by ") + GetParam().name +
                              "; the port's lines were driven low and released\n");
    const std::size_t marks = result.out.find(first_block) + first_block.size() - 1;
    EXPECT_EQ(result.out.find_first_not_of('#', marks), result.out.size() - 2)
        << "only progress marks after the ruler: " << result.out.substr(marks);
    EXPECT_TRUE(result.out.ends_with("\r\n"));
    EXPECT_EQ(port_record(), "data=00 released=1\n");

    const std::string state = chip_state();
    ASSERT_EQ(state.size(), test::kStateFileSize);
    EXPECT_EQ(state.substr(kStateHeaderSize, 256), std::string(image.begin(), image.begin() + 256))
        << "the first block was programmed before the signal";
    EXPECT_EQ(static_cast<std::uint8_t>(state[kStateHeaderSize + 8191]), 0xFF)
        << "the end of the image was not reached";
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted,
                         ::testing::Values(SignalCase{"SIGINT", SIGINT},
                                           SignalCase{"SIGTERM", SIGTERM},
                                           SignalCase{"SIGHUP", SIGHUP},
                                           SignalCase{"SIGQUIT", SIGQUIT}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace kelpor
