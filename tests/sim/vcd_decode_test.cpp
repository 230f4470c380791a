// Waveform traces: the file as written, and what sigrok's SPI decoder reads out of traces of
// real runs of the program (sigrok-cli must be installed).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "chip_rig.h"
#include "images.h"
#include "named_parts.h"
#include "process.h"
#include "sigrok_spi.h"
#include "sim/state_file.h"
#include "sim/vcd_trace.h"
#include "temp_dir.h"
#include "traced_run.h"
#include "wire_decoder.h"

namespace kelpor {
namespace {

std::string text_of(const std::string& path) {
    const auto bytes = test::read_bytes(path);
    return {bytes.begin(), bytes.end()};
}

// Times count from the trace's start on the chip's clock.
TEST(VcdTrace, ExplicitStartThenOnlyChangesAtIncreasingTimes) {
    test::TempDir dir;
    const std::string path = dir.path("t.vcd");
    sim::VcdTrace trace(path, {false, false, false, true}, 100);
    trace.pins_changed({107000, {false, false, false, true}, {true, false, false, true}});
    // the same microsecond: the next one
    trace.pins_changed({107400, {true, false, false, true}, {true, true, true, true}});
    trace.pins_changed({108900, {true, true, true, true}, {true, true, false, false}});
    trace.close();
    const std::string body = text_of(path);
    EXPECT_NE(body.find("$timescale 1 us $end\n"), std::string::npos);
    EXPECT_NE(body.find("$var wire 1 # SCK $end\n"), std::string::npos);
    const auto start = body.find("$enddefinitions $end\n");
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(body.substr(start + 21), "#0\n0!\n0\"\n0#\n1$\n#7\n1!\n#8\n1\"\n1#\n#9\n0#\n0$\n");
}

using test::TracedRun;

// The bytes as the decoder gives them.
std::vector<int> as_decoded(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

TEST_F(TracedRun, EraseShowsEnableThenChipErase) {
    const auto run = kelpor("vcd=e.vcd", "/ZZ1");
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(test::spi_bytes(dir.path("e.vcd"), "mosi-data"),
              as_decoded(test::after_probe({0xAC, 0x53, 0x00, 0xAC, 0x04, 0x00})));
}

// After the probe and programming enable, each byte is written (02 aa dd) and read back (01 aa
// ..) until the answer is the byte; earlier answers are data polling, bit 7 inverted. The
// probe's byte where an AT89S51 or AT89S52 would answer comes back 00h.
TEST_F(TracedRun, ProgramShowsWritesAndReadBacks) {
    const std::vector<std::uint8_t> image{0x12, 0xA5, 0x00, 0x7F};
    test::write_bytes(dir.path("x.bin"), image);
    const auto run = kelpor("write-us=20,vcd=p.vcd", "/PF1 x.bin");
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    const auto mosi = test::spi_bytes(dir.path("p.vcd"), "mosi-data");
    const auto miso = test::spi_bytes(dir.path("p.vcd"), "miso-data");
    ASSERT_EQ(mosi.size(), miso.size());
    const std::vector<int> start = as_decoded(test::after_probe({0xAC, 0x53, 0x00}));
    ASSERT_GE(mosi.size(), start.size());
    EXPECT_EQ(
        std::vector<int>(mosi.begin(), mosi.begin() + static_cast<std::ptrdiff_t>(start.size())),
        start);
    EXPECT_EQ(miso[3], 0x00);
    std::size_t at = start.size();
    for (int address = 0; address < 4; ++address) {
        const int value = image[static_cast<std::size_t>(address)];
        ASSERT_LE(at + 6, mosi.size()) << address;
        EXPECT_EQ(mosi[at], 0x02);
        EXPECT_EQ(mosi[at + 1], address);
        EXPECT_EQ(mosi[at + 2], value);
        at += 3;
        for (;;) {
            ASSERT_LE(at + 3, mosi.size()) << address;
            EXPECT_EQ(mosi[at], 0x01);
            EXPECT_EQ(mosi[at + 1], address);
            const int answer = miso[at + 2];
            at += 3;
            if (answer == value) break;
            EXPECT_EQ(answer, value ^ 0x80) << address;
        }
    }
    EXPECT_EQ(at, mosi.size());
    const auto chip = sim::load_state_file(dir.path("c.sim"));
    EXPECT_EQ(std::vector<std::uint8_t>(chip.code.begin(), chip.code.begin() + 4), image);
}

// An AT89S52 compared with a 300-byte image by the real program: after the enable and the
// signature, the page reads of 0000h and 0100h alone (30h and the page's address byte, then
// the page clocked in, MOSI keeping its level), each page whole on MISO.
TEST_F(TracedRun, CompareShowsThePageReadsItNeeds) {
    sim::ChipMemory chip(test::model("AT89S52"));
    const auto code = test::pattern(chip.code.size(), 3);
    std::copy(code.begin(), code.end(), chip.code.begin());
    sim::save_state_file(dir.path("c.sim"), chip);
    test::write_bytes(dir.path("p.bin"), test::pattern(300, 3));
    const auto run = kelpor("vcd=c.vcd", "--chip=at89s52 /CF1 p.bin");
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    std::vector<int> mosi{0xAC, 0x53, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00,
                          0x28, 0x01, 0x00, 0x00, 0x28, 0x02, 0x00, 0x00};
    std::vector<int> miso{0x00, 0x00, 0x00, 0x69, 0x00, 0x00, 0x00, 0x1E,
                          0x00, 0x00, 0x00, 0x52, 0x00, 0x00, 0x00, 0x06};
    for (const int page : {0x00, 0x01}) {
        mosi.insert(mosi.end(), {0x30, page});
        mosi.insert(mosi.end(), 256, (page & 1) != 0 ? 0xFF : 0x00);
        miso.insert(miso.end(), {0x00, 0x00});
        const auto first = code.begin() + std::ptrdiff_t{page} * 256;
        miso.insert(miso.end(), first, first + 256);
    }
    EXPECT_EQ(test::spi_bytes(dir.path("c.vcd"), "mosi-data"), mosi);
    EXPECT_EQ(test::spi_bytes(dir.path("c.vcd"), "miso-data"), miso);
}

// A trace of an AT89S52 on a stepped clock: four-byte instructions, the answers in the fourth.
TEST(VcdTrace, SigrokReadsAnAt89s52sInstructionsAndAnswers) {
    test::TempDir dir;
    test::FourByteChipRig rig({}, sim::ChipMemory::blank(test::model("AT89S52")));
    sim::VcdTrace trace(dir.path("s52.vcd"), rig.chip.pins(), 0);
    rig.chip.subscribe(trace);
    rig.enable();
    for (const int address : {0x000, 0x100, 0x200})
        rig.wire.read_signature(static_cast<std::uint16_t>(address));
    rig.wire.write_code(0x1234, 0xA5);
    rig.wire.reset(false);
    trace.close();
    EXPECT_EQ(test::spi_bytes(dir.path("s52.vcd"), "mosi-data"),
              (std::vector<int>{0xAC, 0x53, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x28, 0x01,
                                0x00, 0x00, 0x28, 0x02, 0x00, 0x00, 0x40, 0x12, 0x34, 0xA5}));
    EXPECT_EQ(test::spi_bytes(dir.path("s52.vcd"), "miso-data"),
              (std::vector<int>{0x00, 0x00, 0x00, 0x69, 0x00, 0x00, 0x00, 0x1E, 0x00, 0x00,
                                0x00, 0x52, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00}));
}

}  // namespace
}  // namespace kelpor
