// The whole program on four lines of a GPIO chip, in process (gpio_bench.h): every operation
// gives what the same command gives with the chip on the port's lines (the chip bench), and the
// lines are low and given back after every run, only RESET, MOSI and SCK ever changing; so for
// an AT89S52 told and untold, and for a socket with nothing in it. The real executable through
// the GPIO stand-in keeps a few runs of its own (tests/e2e/gpio_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "console_text.h"
#include "gpio_bench.h"
#include "images.h"
#include "named_parts.h"
#include "run/exit_codes.h"
#include "temp_dir.h"

namespace kelpor::test {
namespace {

// The record of a run that requested the Raspberry Pi's lines and gave them back low.
const std::string kReleased = "requested=9,10,11,25 changed=10,11,25 high=- released=1";

std::vector<std::uint8_t> blink() {
    return read_bytes(std::string(KELPOR_SOURCE_DIR) + "/examples/blink.bin");
}

// The same command on the chip through the GPIO lines and on the chip on the port's lines, each
// platform's console and notes its run's alone.
struct Pair {
    explicit Pair(sim::ChipConfig config = bench_config(),
                  const sim::ChipMemory& memory = sim::ChipMemory::blank())
        : gpio(config, memory), lines(config, memory) {}

    void put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        gpio.bench.platform.files[name] = bytes;
        lines.platform.files[name] = bytes;
    }
    void tell(const parts::Part& part) {
        gpio.bench.platform.part = &part;
        lines.platform.part = &part;
    }
    // The command on both; what the lines' run gives is expected of the GPIO's.
    int run(std::string_view command) {
        for (TestPlatform* p : {&gpio.bench.platform, &lines.platform}) {
            p->console.clear();
            p->notes.clear();
        }
        const int code = gpio.run(command).exit_code;
        EXPECT_EQ(code, lines.run(command).exit_code);
        EXPECT_EQ(gpio.bench.platform.console, lines.platform.console);
        EXPECT_EQ(gpio.bench.platform.notes, lines.platform.notes);
        EXPECT_EQ(gpio.record(), kReleased);
        return code;
    }
    // Files and the chip, once every command has run.
    void expect_the_same() {
        EXPECT_EQ(gpio.bench.platform.files, lines.platform.files) << "files";
        EXPECT_EQ(gpio.bench.settled_memory(), lines.settled_memory()) << "the chip";
    }

    GpioBench gpio;
    ChipBench lines;
};

TEST(GpioRun, EveryOperationGivesWhatTheSimulatedChipGives) {
    Pair pair;
    auto other = pattern(300);
    other[200] ^= 0x5A;
    pair.put("BLINK.BIN", blink());
    pair.put("IMAGE.BIN", pattern(300));
    pair.put("OTHER.BIN", other);
    for (const char* command : {" /PF1 blink.bin", " /CF1 blink.bin", " /RF1 FLASH.BIN",
                                " /PE1 IMAGE.BIN", " /CE1 OTHER.BIN", " /RE1 EE.BIN", " /L21",
                                " /PF1 IMAGE.BIN", " /ZZ1", " /CF1 blink.bin", " /L31"}) {
        SCOPED_TRACE(command);
        pair.run(command);
    }
    pair.expect_the_same();
    // The first command programmed blink.bin, the lock made the last program fail, and the
    // erase cleared what the compare then found.
    EXPECT_EQ(pair.gpio.bench.settled_memory().lock, 0x1F) << "LB1, LB2 and LB3";
    EXPECT_EQ(pair.gpio.bench.platform.files["FLASH.BIN"].size(), 8192u);
}

// An AT89S52 on the lines, and the program told so: the same as on the port's lines, the erase
// before programming included.
TEST(GpioRun, At89s52GivesWhatTheSimulatedAt89s52Gives) {
    Pair pair(bench_config(), sim::ChipMemory::blank(test::model("AT89S52")));
    pair.tell(test::part("AT89S52"));
    const std::vector<std::uint8_t> image = blink();
    pair.put("BLINK.BIN", image);
    for (const char* command :
         {" /PF1 blink.bin", " /CF1 blink.bin", " /RF1 FLASH.BIN", " /L21", " /ZZ1"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(pair.run(command), 0) << pair.gpio.bench.platform.console;
    }
    pair.expect_the_same();
    std::vector<std::uint8_t> flash = image;
    flash.resize(8192, 0xFF);
    EXPECT_EQ(pair.gpio.bench.platform.files["FLASH.BIN"], flash);
    EXPECT_EQ(pair.gpio.bench.settled_memory(), sim::ChipMemory::blank(test::model("AT89S52")))
        << "erased at the end";
}

// An AT89S52 on the lines and the program not told: each command ends as on the port's lines,
// with exit 11 before anything is written, the chip as it was.
TEST(GpioRun, At89s52UntoldEndsAsOnTheSimulatedChip) {
    Pair pair(bench_config(), sim::ChipMemory::blank(test::model("AT89S52")));
    pair.put("P.BIN", pattern(300));
    pair.tell(test::part("AT89S52"));
    ASSERT_EQ(pair.run(" /PF1 P.BIN"), 0);
    pair.tell(test::part("AT89S8252"));
    const sim::ChipMemory programmed = pair.gpio.bench.settled_memory();
    for (const char* command : {" /PF1 P.BIN", " /RF1 BACK.BIN", " /CF1 P.BIN", " /ZZ1", " /L11"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(pair.run(command), kExitWrongPart);
        EXPECT_EQ(pair.gpio.bench.platform.notes,
                  std::vector<std::string>{
                      "an AT89S52 answered (signature 1E 52 06); give --chip=at89s52"});
        EXPECT_EQ(pair.gpio.bench.settled_memory(), programmed);
    }
    pair.expect_the_same();
}

// Nothing on the lines: each operation ends as on the port's lines with nothing behind them, and
// says what to check.
TEST(GpioRun, NoChipEndsAsOnTheSimulatedChip) {
    sim::ChipConfig config = bench_config();
    config.nochip = true;
    Pair pair(config);
    pair.put("P.BIN", pattern(300));
    struct Step {
        const char* command;
        int exit_code;
        std::string note;
    };
    const Step kSteps[] = {
        {" /PF1 P.BIN", kExitVerifyFailed, first_byte_note()},
        {" /CF1 P.BIN", kExitDifferent, all_ffh_note()},
        {" /RF1 BACK.BIN", kExitOk, "BACK.BIN: " + all_ffh_note()},
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.command);
        EXPECT_EQ(pair.run(step.command), step.exit_code);
        EXPECT_EQ(pair.gpio.bench.platform.notes, std::vector<std::string>{step.note});
    }
    pair.expect_the_same();
}

}  // namespace
}  // namespace kelpor::test
