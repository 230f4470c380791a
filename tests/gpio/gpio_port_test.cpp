// The GPIO port against a fake kernel: the one line request it makes, data bits to lines (only
// the changed ones, in one call), MISO in the status, the release, failing line accesses, and
// every reason it gives for a chip or lines it cannot have.
#include "gpio/gpio_port.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "failing_allocation.h"
#include "fake_kernel.h"
#include "sys/usage_error.h"

namespace kelpor::test {
namespace {

constexpr const char* kChip = "/dev/gpiochip0";
constexpr std::uint32_t kChipLines = 58;

// RESET, SCK, MOSI, MISO on the Raspberry Pi header.
constexpr std::uint32_t kReset = 25, kSck = 11, kMosi = 10, kMiso = 9;

class GpioPortTest : public ::testing::Test {
  protected:
    GpioPortTest() : chip(kernel.add_chip(kChip, "pinctrl-bcm2711", kChipLines)) {
        chip.drive = [this](std::uint32_t offset) {
            return offset == miso_line ? miso : std::nullopt;
        };
    }

    std::unique_ptr<device::PortDevice> open(
        const std::string& description = "gpio:/dev/gpiochip0") {
        return gpio::open_gpio_port(kernel, gpio::parse_gpio_description(description));
    }

    // The levels of RESET, SCK and MOSI on these lines.
    std::vector<bool> outputs(std::uint32_t reset = kReset, std::uint32_t sck = kSck,
                              std::uint32_t mosi = kMosi) const {
        return {chip.level(reset), chip.level(sck), chip.level(mosi)};
    }

    FakeKernel kernel;
    FakeGpioChip& chip;
    std::uint32_t miso_line = kMiso;
    std::optional<bool> miso;  // what the target drives on MISO; nullopt: no chip on the cable
};

TEST_F(GpioPortTest, OneRequestHoldsTheFourLinesOutputsLowMisoPulledUp) {
    const auto port = open();
    EXPECT_EQ(chip.requested(), (std::vector<std::uint32_t>{kReset, kSck, kMosi, kMiso}));
    for (const std::uint32_t output : {kReset, kSck, kMosi}) {
        const auto& line = chip.line(output);
        EXPECT_EQ(line.consumer, "kelpor") << output;
        EXPECT_EQ(line.flags, GPIO_V2_LINE_FLAG_OUTPUT) << output;
        EXPECT_FALSE(line.value) << output;
    }
    EXPECT_EQ(chip.line(kMiso).consumer, "kelpor");
    EXPECT_EQ(chip.line(kMiso).flags, GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_BIAS_PULL_UP);
    EXPECT_EQ(kernel.log, std::vector<std::string>({"request", "close chip"}));
    EXPECT_EQ(kernel.open_count(), 1u) << "the request alone stays open";
}

struct Wiring {
    const char* name;
    std::string description;
    std::uint32_t reset, sck, mosi, miso;
};

void PrintTo(const Wiring& w, std::ostream* out) { *out << w.name; }

class GpioMapping : public GpioPortTest, public ::testing::WithParamInterface<Wiring> {};

// Each data byte, the levels it leaves on RESET, SCK and MOSI, and the lines a single set
// call changes (none: no call at all).
TEST_P(GpioMapping, DataBitsSetOnlyTheLinesThatChange) {
    const Wiring& w = GetParam();
    miso_line = w.miso;
    const auto port = open(w.description);
    struct Step {
        std::uint8_t data;
        std::vector<bool> levels;  // RESET, SCK, MOSI
        std::vector<std::uint32_t> set, high;
    };
    const Step kSteps[] = {
        {0x10, {true, false, false}, {w.reset}, {w.reset}},
        {0x10, {true, false, false}, {}, {}},
        {0x30, {true, false, true}, {w.mosi}, {w.mosi}},
        {0x70, {true, true, true}, {w.sck}, {w.sck}},
        {0x7F, {true, true, true}, {}, {}},  // bits beyond the cable drive nothing
        {0x90, {true, false, false}, {w.sck, w.mosi}, {}},
        {0x60, {false, true, true}, {w.reset, w.sck, w.mosi}, {w.sck, w.mosi}},
        {0x00, {false, false, false}, {w.sck, w.mosi}, {}},
        {0x8F, {false, false, false}, {}, {}},
    };
    for (const Step& step : kSteps) {
        kernel.sets.clear();
        port->write_data(step.data);
        SCOPED_TRACE(testing::Message() << "data " << std::hex << int{step.data});
        EXPECT_EQ(outputs(w.reset, w.sck, w.mosi), step.levels);
        if (step.set.empty()) {
            EXPECT_TRUE(kernel.sets.empty());
        } else {
            std::vector<std::uint32_t> set = step.set, high = step.high;
            std::ranges::sort(set);
            std::ranges::sort(high);
            auto got = kernel.sets;
            for (auto& s : got) std::ranges::sort(s.lines), std::ranges::sort(s.high);
            EXPECT_EQ(got, (std::vector<FakeKernel::Set>{{set, high}}));
        }
    }
    EXPECT_FALSE(chip.line(w.miso).changed) << "MISO is never driven";
}

INSTANTIATE_TEST_SUITE_P(
    Wirings, GpioMapping,
    ::testing::Values(
        Wiring{"RaspberryPiDefaults", "gpio:/dev/gpiochip0", kReset, kSck, kMosi, kMiso},
        Wiring{"GivenLines", "gpio:/dev/gpiochip0,miso=4,mosi=17,reset=0,sck=57", 0, 57, 17, 4}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(GpioPortTest, StatusShowsMisoInBit6AndOnesElsewhere) {
    const auto port = open();
    struct Case {
        std::optional<bool> miso;
        std::uint8_t status = 0;
    };
    const Case kCases[] = {{true, 0xFF}, {false, 0xBF}, {std::nullopt, 0xFF}, {false, 0xBF}};
    for (const Case& c : kCases) {
        miso = c.miso;
        for (int read = 0; read < 3; ++read) EXPECT_EQ(port->read_status(), c.status);
    }
    EXPECT_EQ(kernel.gets, 12) << "one call a read";
    EXPECT_TRUE(kernel.sets.empty());
}

TEST_F(GpioPortTest, FinishDrivesTheOutputsLowThenClosesTheRequest) {
    auto port = open();
    port->write_data(0x70);
    kernel.log.clear();
    kernel.sets.clear();
    port->finish();
    EXPECT_EQ(kernel.log, std::vector<std::string>({"set", "close request"}));
    ASSERT_EQ(kernel.sets.size(), 1u);
    EXPECT_TRUE(kernel.sets[0].high.empty());
    EXPECT_EQ(kernel.sets[0].lines.size(), 3u);
    EXPECT_EQ(kernel.open_count(), 0u);
    EXPECT_TRUE(chip.requested().empty());
    EXPECT_FALSE(chip.line(kReset).used);

    // Once released the port touches nothing, however often it is finished.
    kernel.log.clear();
    port->write_data(0x10);
    EXPECT_EQ(port->read_status(), 0xFF);
    port->finish();
    port.reset();
    EXPECT_TRUE(kernel.log.empty());
}

TEST_F(GpioPortTest, DestroyedUnfinishedItStillReleasesInOrder) {
    auto port = open();
    port->write_data(0x10);
    kernel.log.clear();
    port.reset();
    EXPECT_EQ(kernel.log, std::vector<std::string>({"set", "close request"}));
    EXPECT_FALSE(chip.line(kReset).value);
    EXPECT_EQ(kernel.open_count(), 0u);
}

TEST_F(GpioPortTest, ALabelNamesTheChip) {
    FakeGpioChip& expander = kernel.add_chip("/dev/gpiochip1", "raspberrypi-exp-gpio", 8);
    const auto port = open("gpio:raspberrypi-exp-gpio,reset=0,sck=1,mosi=2,miso=3");
    EXPECT_EQ(expander.requested(), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_TRUE(chip.requested().empty());
    EXPECT_EQ(kernel.open_count(), 1u) << "every chip looked at is closed again";
    port->write_data(0x10);
    EXPECT_TRUE(expander.level(0));
}

struct FailureCase {
    const char* name;
    int FakeKernel::*error;
    void (*access)(device::PortDevice&);
    std::string reason;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class GpioFailure : public GpioPortTest, public ::testing::WithParamInterface<FailureCase> {};

// The run ends at the failing access, and the host says why: the port itself prints nothing.
TEST_P(GpioFailure, ThrowsTheSystemsReason) {
    const FailureCase& c = GetParam();
    const auto port = open();
    kernel.*c.error = EIO;
    testing::internal::CaptureStderr();
    try {
        c.access(*port);
        ADD_FAILURE() << "no failure";
    } catch (const device::DeviceError& e) {
        EXPECT_EQ(std::string(e.what()), c.reason + " failed: " + strerror(EIO));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GpioFailure,
    ::testing::Values(FailureCase{"Set", &FakeKernel::set_error,
                                  [](device::PortDevice& p) { p.write_data(0x10); },
                                  "setting the lines"},
                      FailureCase{"Get", &FakeKernel::get_error,
                                  [](device::PortDevice& p) { p.read_status(); }, "reading MISO"}),
    [](const auto& test) { return std::string(test.param.name); });

// Whether a failed set reached the lines is not known, so the next write sets every output.
TEST_F(GpioPortTest, AfterAFailedSetEveryOutputIsSetAgain) {
    const auto port = open();
    kernel.set_error = EIO;
    EXPECT_THROW(port->write_data(0x30), device::DeviceError);
    kernel.set_error = 0;
    kernel.sets.clear();
    port->write_data(0x10);
    ASSERT_EQ(kernel.sets.size(), 1u);
    EXPECT_EQ(kernel.sets[0].lines.size(), 3u);
    EXPECT_EQ(kernel.sets[0].high, std::vector<std::uint32_t>{kReset});
    EXPECT_EQ(outputs(), (std::vector<bool>{true, false, false}));
}

// finish() tries again to drive the lines low, and reports a failure the run has not reported.
TEST_F(GpioPortTest, FinishTellsOfLinesItCouldNotDriveLowOnce) {
    struct Case {
        bool run_failed;  // the last access of the run failed, and the run said so
        std::string told;
    };
    const Case kCases[] = {
        {false, "kelpor: /dev/gpiochip0: driving the lines low failed: " +
                    std::string(strerror(EIO)) + "\n"},
        {true, ""},
    };
    for (const Case& c : kCases) {
        auto port = open();
        port->write_data(0x10);
        kernel.set_error = EIO;
        if (c.run_failed) {
            EXPECT_THROW(port->write_data(0x30), device::DeviceError);
        }
        kernel.log.clear();
        testing::internal::CaptureStderr();
        port->finish();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.told);
        EXPECT_EQ(kernel.log, std::vector<std::string>({"set", "close request"}));
        EXPECT_EQ(kernel.open_count(), 0u);
        kernel.set_error = 0;
    }
}

// With nothing driven high there is nothing to drive low: the lines are only given back.
TEST_F(GpioPortTest, FinishWithTheOutputsLowOnlyGivesTheLinesBack) {
    auto port = open();
    port->write_data(0x70);
    port->write_data(0x00);
    kernel.log.clear();
    port->finish();
    EXPECT_EQ(kernel.log, std::vector<std::string>({"close request"}));
}

TEST_F(GpioPortTest, ALineRequestIsGivenBackWhenThePortCannotBeMade) {
    kernel.on_granted = fail_next_allocation;
    EXPECT_THROW(open(), std::bad_alloc);
    EXPECT_EQ(kernel.open_count(), 0u) << "the request is closed";
    EXPECT_TRUE(chip.requested().empty());
}

struct RefusalCase {
    const char* name;
    std::string description;
    void (*arrange)(FakeKernel&);
    std::string reason;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class GpioRefusal : public GpioPortTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(GpioRefusal, SaysWhatToDoAndKeepsNothingOpen) {
    const RefusalCase& c = GetParam();
    if (c.arrange) c.arrange(kernel);
    try {
        open(c.description);
        ADD_FAILURE() << "opened";
    } catch (const sys::UsageError& e) {
        ADD_FAILURE() << "a usage error: " << e.what();
    } catch (const device::DeviceError& e) {
        EXPECT_EQ(std::string(e.what()), c.reason);
    }
    EXPECT_EQ(kernel.open_count(), 0u);
    EXPECT_TRUE(chip.requested().empty());
}

const std::string kPermission =
    " (users of GPIO need to be in the gpio group on Raspberry Pi OS, or given the chip by a "
    "udev rule)";

INSTANTIATE_TEST_SUITE_P(
    Cases, GpioRefusal,
    ::testing::Values(
        RefusalCase{"NoSuchChip", "gpio:/dev/gpiochip7", nullptr,
                    "no such GPIO chip (ls /dev/gpiochip* shows the chips there are)"},
        RefusalCase{"PermissionDenied", "gpio:/dev/gpiochip0",
                    [](FakeKernel& k) { k.open_errors[kChip] = EACCES; },
                    "cannot open: " + std::string(strerror(EACCES)) + kPermission},
        RefusalCase{"NotAGpioChip", "gpio:/dev/gpiochip0",
                    [](FakeKernel& k) { k.info_error = ENOTTY; },
                    "not a GPIO chip: " + std::string(strerror(ENOTTY))},
        RefusalCase{"LineBeyondTheChip", "gpio:/dev/gpiochip0,sck=58", nullptr,
                    "GPIO line 58 (SCK) is beyond the chip's 58 lines (0 to 57): pick another "
                    "with sck=L"},
        RefusalCase{"SpiHoldsItsPins", "gpio:/dev/gpiochip0",
                    [](FakeKernel& k) {
                        for (std::uint32_t line : {9u, 10u, 11u}) k.chip(kChip).hold(line, "spi0");
                    },
                    "GPIO lines 11 (SCK), 10 (MOSI) and 9 (MISO) are in use by spi0: turn SPI "
                    "off or pick other lines"},
        RefusalCase{"AnotherDriverHoldsOne", "gpio:/dev/gpiochip0",
                    [](FakeKernel& k) { k.chip(kChip).hold(kReset, "led0"); },
                    "GPIO line 25 (RESET) is in use by led0: free it or pick another line"},
        RefusalCase{"TwoHolders", "gpio:/dev/gpiochip0",
                    [](FakeKernel& k) {
                        k.chip(kChip).hold(kReset, "");
                        k.chip(kChip).hold(kMosi, "w1-gpio");
                    },
                    "GPIO line 25 (RESET) is in use by an unnamed consumer; line 10 (MOSI) is in "
                    "use by w1-gpio: free them or pick other lines"},
        RefusalCase{"RequestRefused", "gpio:/dev/gpiochip0",
                    [](FakeKernel& k) { k.request_error = EINVAL; },
                    "cannot request the lines: " + std::string(strerror(EINVAL))},
        RefusalCase{"NoChipWithTheLabel", "gpio:pinctrl-rp1", nullptr,
                    "no GPIO chip labelled \"pinctrl-rp1\" (gpiodetect lists the chips and their "
                    "labels)"},
        RefusalCase{
            "LabelledChipsOutOfReach", "gpio:pinctrl-rp1",
            [](FakeKernel& k) { k.open_errors["/dev/gpiochip4"] = EACCES; },
            "no GPIO chip labelled \"pinctrl-rp1\" among those this user can open" + kPermission}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace kelpor::test
