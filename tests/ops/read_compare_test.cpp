// Reading the chip into a file and comparing it with one, on the simulated chip.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "chip_bench.h"
#include "console_text.h"
#include "run/messages.h"

namespace kelpor {
namespace {

using test::crc_line;
using test::header;
using test::pattern;
using test::patterned_chip;  // code and data hold pattern()

TEST(Read, CopiesTheWholeMemoryIntoTheFile) {
    for (const auto& [mem, size] : {std::pair{'F', 8192u}, std::pair{'E', 2048u}}) {
        test::ChipBench bench(test::bench_config(), patterned_chip());
        bench.platform.files["OUT.BIN"] = std::vector<std::uint8_t>(9000, 0x11);
        const auto out = bench.run(std::string(" /R") + mem + "1 OUT.BIN");
        EXPECT_EQ(out.exit_code, 0);
        const auto expected = pattern(size);
        EXPECT_EQ(bench.platform.files["OUT.BIN"], expected) << mem;
        const std::size_t blocks = size / 256;
        EXPECT_EQ(bench.platform.console,
                  header("OUT.BIN", msg_dir_read, mem) + std::string(blocks, '-') + "\r" +
                      std::string(blocks, '*') + "\r" + std::string(msg_operation_completed) +
                      crc_line(expected));
        EXPECT_EQ(bench.platform.last_data_write, 0x00);
    }
}

// The old file survives a failed save, and the target is let go of; one that cannot be created
// ends the run before the chip is touched.
TEST(Read, FailedSaveKeepsTheOldFileAndReleasesThePort) {
    const std::pair<void (*)(test::FileFaults&), int> kFaults[] = {
        {[](test::FileFaults& f) { f.create = true; }, 3},
        {[](test::FileFaults& f) { f.write = true; }, 4},
        {[](test::FileFaults& f) { f.short_write = 1000; }, 4},
        {[](test::FileFaults& f) { f.close = true; }, 4},
    };
    for (const auto& [arrange, code] : kFaults) {
        test::ChipBench bench(test::bench_config(), patterned_chip());
        const std::vector<std::uint8_t> old(100, 0x77);
        bench.platform.files["OUT.BIN"] = old;
        arrange(bench.platform.faults);
        const auto out = bench.run(" /RE1 OUT.BIN");
        EXPECT_EQ(out.exit_code, code);
        EXPECT_EQ(bench.platform.files["OUT.BIN"], old);
        // A target that cannot be created is refused before the chip is read.
        const std::string shown = code == 3 ? std::string(msg_io_error_3)
                                            : "--------\r********\r" + std::string(msg_io_error_4);
        EXPECT_EQ(bench.platform.console, header("OUT.BIN", msg_dir_read, 'E') + shown);
        EXPECT_EQ(bench.platform.last_data_write, 0x00) << "released";
        EXPECT_EQ(bench.instructions.empty(), code == 3) << "the chip read only for a file made";
    }
}

// A read of nothing but FFh is noted once the file is in place, under the name the command gives:
// a blank chip, a missing one, with what to check. One byte that is not FFh, or a save that
// failed, is no such read.
TEST(Read, AllFFhIsNotedOnceTheFileIsInPlace) {
    struct Case {
        const char* what;
        const char* command;
        bool nochip;
        std::uint8_t last_data;  // the data EEPROM's last byte
        bool close_fails;
        bool noted;
    };
    const Case kCases[] = {
        {"blank flash", " /RF1 blank.bin", false, 0xFF, false, true},
        {"blank EEPROM", " /RE1 blank.bin", false, 0xFF, false, true},
        {"no chip", " /RE1 blank.bin", true, 0x00, false, true},
        {"one byte not FFh", " /RE1 blank.bin", false, 0xFE, false, false},
        {"the save failed", " /RE1 blank.bin", false, 0xFF, true, false},
    };
    for (const Case& c : kCases) {
        sim::ChipConfig config = test::bench_config();
        config.nochip = c.nochip;
        sim::ChipMemory memory = sim::ChipMemory::blank();
        memory.data.back() = c.last_data;
        test::ChipBench bench(config, memory);
        bench.platform.faults.close = c.close_fails;
        bench.run(c.command);
        const std::vector<std::string> expected = {"BLANK.BIN: " + test::all_ffh_note()};
        EXPECT_EQ(bench.platform.notes, c.noted ? expected : std::vector<std::string>{}) << c.what;
    }
}

// Where the chip reads as if none answered, each operation's console and exit code stay its
// own and one note says what to check: the first byte programmed never reads back as written
// and reads FFh or 00h; every byte that a compare read up to its difference, or that a read
// read, is FFh, or every one 00h. Anything else the chip gives is an answer, and no note.
TEST(NoAnswer, EachOperationSaysWhatToCheck) {
    struct Case {
        const char* what;
        bool nochip;
        std::uint8_t fill;  // every code and data byte
        std::uint8_t lock;
        std::vector<std::uint8_t> file;  // P.BIN
        const char* command;
        int exit_code;
        std::vector<std::string> notes;
    };
    const std::vector<std::uint8_t> image = pattern(300);
    const std::vector<std::uint8_t> zeros_then_one{0x00, 0x00, 0x01};
    const Case kCases[] = {
        {"no chip, program",
         true,
         0xFF,
         0xFF,
         image,
         " /PF1 P.BIN",
         5,
         {test::first_byte_note("FFh")}},
        {"no chip, program EEPROM",
         true,
         0xFF,
         0xFF,
         image,
         " /PE1 P.BIN",
         5,
         {test::first_byte_note("FFh")}},
        {"no chip, compare", true, 0xFF, 0xFF, image, " /CF1 P.BIN", 6, {test::all_ffh_note()}},
        {"no chip, compare EEPROM",
         true,
         0xFF,
         0xFF,
         image,
         " /CE1 P.BIN",
         6,
         {test::all_ffh_note()}},
        {"no chip, read",
         true,
         0xFF,
         0xFF,
         image,
         " /RF1 R.BIN",
         0,
         {"R.BIN: " + test::all_ffh_note()}},
        {"blank and LB1, program",
         false,
         0xFF,
         0x7F,
         image,
         " /PF1 P.BIN",
         5,
         {test::first_byte_note("FFh")}},
        {"all 00h and LB1, program",
         false,
         0x00,
         0x7F,
         image,
         " /PF1 P.BIN",
         5,
         {test::first_byte_note("00h")}},
        {"all 00h, read",
         false,
         0x00,
         0xFF,
         image,
         " /RF1 R.BIN",
         0,
         {"R.BIN: " + test::all_00h_note()}},
        {"all 00h, compare",
         false,
         0x00,
         0xFF,
         zeros_then_one,
         " /CF1 P.BIN",
         6,
         {test::all_00h_note()}},
        {"12h and LB1, program", false, 0x12, 0x7F, image, " /PF1 P.BIN", 5, {}},
        {"all 12h, read", false, 0x12, 0xFF, image, " /RF1 R.BIN", 0, {}},
        {"all 12h, compare", false, 0x12, 0xFF, image, " /CF1 P.BIN", 6, {}},
    };
    for (const Case& c : kCases) {
        sim::ChipConfig config = test::bench_config();
        config.nochip = c.nochip;
        sim::ChipMemory memory = sim::ChipMemory::blank();
        std::ranges::fill(memory.code, c.fill);
        std::ranges::fill(memory.data, c.fill);
        memory.lock = c.lock;
        test::ChipBench bench(config, memory);
        bench.platform.files["P.BIN"] = c.file;
        EXPECT_EQ(bench.run(c.command).exit_code, c.exit_code) << c.what;
        EXPECT_EQ(bench.platform.notes, c.notes) << c.what;
        if (std::string_view(c.command).starts_with(" /RF")) {
            EXPECT_EQ(bench.platform.files["R.BIN"], std::vector<std::uint8_t>(8192, c.fill))
                << c.what << ": what the chip gave, kept";
        }
    }
}

// A stuck byte past the first fails as before, without the note: the chip answered until then.
TEST(NoAnswer, LaterFailureIsNoSuchNote) {
    sim::ChipConfig config = test::bench_config();
    config.stuck = 0x0123;
    test::ChipBench bench(config);
    bench.platform.files["P.BIN"] = pattern(1024);
    EXPECT_EQ(bench.run(" /PF1 P.BIN").exit_code, 5);
    EXPECT_EQ(bench.platform.notes, std::vector<std::string>{});
}

TEST(Compare, MatchCoversTheFilesLengthOnly) {
    for (char mem : {'F', 'E'}) {
        sim::ChipMemory chip = patterned_chip();
        chip.code[300] ^= 0xFF;  // beyond the file: not compared
        chip.data[300] ^= 0xFF;
        test::ChipBench bench(test::bench_config(), chip);
        const auto file = pattern(300);
        bench.platform.files["C.BIN"] = file;
        const auto out = bench.run(std::string(" /C") + mem + "1 C.BIN");
        EXPECT_EQ(out.exit_code, 0) << mem;
        EXPECT_EQ(bench.platform.console, header("C.BIN", msg_dir_compare, mem) + "-\r*" +
                                              std::string(msg_compare_ok) + crc_line(file));
        EXPECT_EQ(bench.count(0x03, 0x01), 300) << "only the file's addresses are read";
    }
}

struct Difference {
    char mem;
    std::uint16_t address;
    std::size_t file_size;
    std::string report;
};

TEST(Compare, ReportsTheFirstDifferenceOnly) {
    const Difference kCases[] = {
        {'F', 0x01A3, 1024, "\rFlash Compare Error. Address:01A3 Flash:FF File:A3\r\n"},
        {'E', 0x01A3, 1024, "\rE2prom Compare Error. Address:01A3 E2prom:FF File:A3\r\n"},
        {'F', 0x01FF, 0x200, "\rFlash Compare Error. Address:01FF Flash:FF File:A3\r\n"},
    };
    for (const Difference& d : kCases) {
        // The chip is blank; the file matches it but for one byte of A3h, and another after.
        std::vector<std::uint8_t> file(d.file_size, 0xFF);
        file[d.address] = 0xA3;
        if (d.address + 1u < file.size()) file[d.address + 1u] = 0x00;
        test::ChipBench bench;
        bench.platform.files["C.BIN"] = file;
        const auto out = bench.run(std::string(" /C") + d.mem + "1 C.BIN");
        EXPECT_EQ(out.exit_code, 6);
        const std::string& console = bench.platform.console;
        const std::string expected_start = header("C.BIN", msg_dir_compare, d.mem) +
                                           std::string(d.file_size / 256, '-') + "\r" + "*";
        EXPECT_EQ(console, expected_start + d.report) << d.mem << d.address;
        EXPECT_EQ(bench.count(0x03, 0x01), d.address + 1) << "no read after the difference";
        EXPECT_EQ(bench.platform.last_data_write, 0x00);
    }
}

TEST(Operations, ProgramCompareAndReadBackAgree) {
    for (const auto& [mem, size] : {std::pair{'F', 8192u}, std::pair{'E', 2048u}}) {
        test::ChipBench bench;
        const auto image = pattern(size / 2 + 3);
        bench.platform.files["IMG.BIN"] = image;
        ASSERT_EQ(bench.run(std::string(" /P") + mem + "1 IMG.BIN").exit_code, 0);
        bench.platform.console.clear();
        ASSERT_EQ(bench.run(std::string(" /C") + mem + "1 IMG.BIN").exit_code, 0);
        EXPECT_NE(bench.platform.console.find(msg_compare_ok), std::string::npos);
        ASSERT_EQ(bench.run(std::string(" /R") + mem + "1 BACK.BIN").exit_code, 0);
        auto expected = image;
        expected.resize(size, 0xFF);
        EXPECT_EQ(bench.platform.files["BACK.BIN"], expected) << mem;
    }
}

}  // namespace
}  // namespace kelpor
