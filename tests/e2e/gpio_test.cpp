// The real kelpor on four lines of a GPIO chip, /dev/gpiochip0 as the test interposer presents
// it (tests/support/gpio_interposer.cpp) with the simulated chip on its lines: a program and
// its read-back, the lines a device string names, a signal, each refusal and why; the lines are
// low and given back after every run, only RESET, MOSI and SCK ever changing. That every
// operation, on each part and on an empty socket, gives what it gives on the port's lines is
// the in-process GPIO bench's to show (tests/gpio/gpio_runs_test.cpp).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "console_text.h"
#include "instruction_logs.h"
#include "launcher.h"
#include "run/exit_codes.h"
#include "run/messages.h"
#include "state_layout.h"
#include "temp_dir.h"

namespace kelpor::test {
namespace {

// The stand-in's record of a run that requested the Raspberry Pi's lines and gave them back low.
const std::string kReleased = "requested=9,10,11,25 changed=10,11,25 high=- released=1\n";
const std::string kNothingRequested = "requested=- changed=- high=- released=0\n";
// The GPIO chip the stand-in presents, at the Raspberry Pi's lines.
const std::string kPi = "gpio:/dev/gpiochip0";

class FakeGpio : public ::testing::Test {
  protected:
    // Runs in gpio_dir on the stand-in, the chip's state in gpio_dir's CHIP.SIM.
    Launcher on_gpio(const std::string& device = kPi, const std::string& failure = "",
                     const std::string& lines = "", unsigned write_us = 20) const {
        return {.device = device,
                .setup = {.cwd = gpio_dir.root(), .extra_env = gpio_env(failure, lines, write_us)}};
    }

    // The chip on the AT89S8252's fastest crystal, as behind the ppdev stand-in (fake_ppdev.h).
    std::vector<std::string> gpio_env(const std::string& failure = "",
                                      const std::string& lines = "", unsigned write_us = 20) const {
        std::vector<std::string> env{
            std::string("LD_PRELOAD=") + KELPOR_GPIO_INTERPOSER,
            "KELPOR_FAKE_GPIO=sim:" + gpio_dir.path("CHIP.SIM") +
                ",write-us=" + std::to_string(write_us) + ",xtal=24MHz" + chip_options,
            "KELPOR_FAKE_GPIO_RECORD=" + scratch.path("GPIO.REC"),
        };
        if (!failure.empty()) env.push_back("KELPOR_FAKE_GPIO_FAIL=" + failure);
        if (!lines.empty()) env.push_back("KELPOR_FAKE_GPIO_LINES=" + lines);
        return env;
    }

    std::string record() const { return scratch.contents("GPIO.REC"); }

    std::string chip_options;  // more options of the chip on the lines: ",part=at89s52"

    TempDir gpio_dir;
    TempDir sim_dir;
    TempDir scratch;
};

TEST_F(FakeGpio, BlinkIsProgrammedAndVerified) {
    const std::vector<std::uint8_t> blink =
        read_bytes(std::string(KELPOR_SOURCE_DIR) + "/examples/blink.bin");
    write_bytes(gpio_dir.path("blink.bin"), blink);
    const ProcessResult result = on_gpio().run("/PF1 blink.bin");
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_NE(result.out.find(msg_programming_ok), std::string::npos);
    EXPECT_EQ(record(), kReleased);
    const std::string state = gpio_dir.contents("CHIP.SIM");
    ASSERT_GE(state.size(), kStateCodeAt + blink.size());
    EXPECT_EQ(state.substr(kStateCodeAt, blink.size()), std::string(blink.begin(), blink.end()));
}

// --log on GPIO lines, for an AT89S52 read by page: every byte the chip received, in order.
TEST_F(FakeGpio, TheLogHoldsEveryInstructionTheChipReceived) {
    chip_options = ",part=at89s52,log=" + scratch.path("CHIP.LOG");
    const ProcessResult result = on_gpio().run("--chip=at89s52 --log=RUN.LOG /RF1 out.bin");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string log = gpio_dir.contents("RUN.LOG");
    EXPECT_EQ(logged_bytes(log), logged_bytes(scratch.contents("CHIP.LOG")));
    EXPECT_NE(log.find("  30 1F FF FF"), std::string::npos) << "the last page read";
}

TEST_F(FakeGpio, GivenLinesCarryTheCable) {
    write_bytes(gpio_dir.path("IMAGE.BIN"), pattern(300));
    const ProcessResult result =
        on_gpio("gpio:/dev/gpiochip0,reset=5,sck=6,mosi=13,miso=19", "", "5,6,13,19")
            .run("/PF1 IMAGE.BIN");
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_TRUE(result.out.ends_with(std::string(msg_programming_ok) + crc_line(pattern(300))));
    EXPECT_EQ(record(), "requested=5,6,13,19 changed=5,6,13 high=- released=1\n");
}

TEST_F(FakeGpio, InterruptedTheLinesGoLowAndAreGivenBack) {
    write_bytes(gpio_dir.path("IMAGE.BIN"), pattern(8192));
    StartedProcess kelpor = on_gpio(kPi, "", "", 1000).start("/PF1 IMAGE.BIN");
    ASSERT_TRUE(kelpor.wait_for_output(std::string(32, '-') + "\r#"));
    ::kill(kelpor.pid(), SIGTERM);
    const ProcessResult result = kelpor.wait();
    EXPECT_EQ(result.exit_code, 128 + SIGTERM);
    EXPECT_THAT(result.err,
                ::testing::MatchesRegex(test::writes_gone_out_pattern() +
                                        "kelpor: ended by SIGTERM; the port's lines were driven "
                                        "low and released\n"));
    EXPECT_EQ(record(), kReleased);
}

struct RefusalCase {
    const char* name;
    std::string device;
    const char* failure;  // KELPOR_FAKE_GPIO_FAIL
    int exit_code;
    std::string reason;  // after "kelpor: LPT1 (DEVICE): "
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class GpioRefused : public FakeGpio, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(GpioRefused, EndsWithItsCodeAndOneLineThatSaysWhy) {
    const RefusalCase& c = GetParam();
    write_bytes(gpio_dir.path("IMAGE.BIN"), pattern(300));
    const ProcessResult result = on_gpio(c.device, c.failure).run("/PF1 IMAGE.BIN");
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.out, c.exit_code == kExitNoPort
                              ? std::string(msg_port_not_available) + std::string(msg_help_screen)
                              : "");
    EXPECT_EQ(result.err, "kelpor: LPT1 (" + c.device + "): " + c.reason + "\n");
    EXPECT_EQ(record(), kNothingRequested);
    EXPECT_EQ(gpio_dir.snapshot().count("CHIP.SIM"), 0u) << "the target was never reached";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GpioRefused,
    ::testing::Values(
        RefusalCase{"NoSuchChip", kPi, "missing", kExitNoPort,
                    "no such GPIO chip (ls /dev/gpiochip* shows the chips there are)"},
        RefusalCase{"PermissionDenied", kPi, "permission", kExitNoPort,
                    "cannot open: " + std::string(std::strerror(EACCES)) +
                        " (users of GPIO need to be in the gpio group on Raspberry Pi OS, or "
                        "given the chip by a udev rule)"},
        RefusalCase{"SpiHoldsTheLines", kPi, "busy", kExitNoPort,
                    "GPIO lines 11 (SCK), 10 (MOSI) and 9 (MISO) are in use by spi0: turn SPI off "
                    "or pick other lines"},
        RefusalCase{"LineBeyondTheChip", kPi + ",miso=58", "", kExitNoPort,
                    "GPIO line 58 (MISO) is beyond the chip's 58 lines (0 to 57): pick another "
                    "with miso=L"},
        RefusalCase{"MalformedDeviceString", kPi + ",sck=x", "", kExitRejected,
                    "GPIO option \"sck=x\": expected a line offset (a decimal number)"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace kelpor::test
