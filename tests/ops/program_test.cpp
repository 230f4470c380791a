// Programming through the whole program onto the simulated chip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chip_bench.h"
#include "console_text.h"
#include "run/messages.h"

namespace kelpor {
namespace {

using test::crc_line;
using test::header;
using test::pattern;

struct Image {
    char mem;
    std::size_t file_size;
    std::size_t programmed;  // bytes that reach the chip
    std::string ruler, marks;
};

TEST(Program, WritesAndVerifiesTheFilesBytes) {
    const Image kImages[] = {
        {'F', 100, 100, "-", ""},
        {'F', 513, 513, "--", "##"},
        {'F', 8192, 8192, std::string(32, '-'), std::string(32, '#')},
        {'F', 10000, 8192, std::string(32, '-'), std::string(32, '#')},
        {'E', 300, 300, "-", "#"},
        {'E', 10000, 2048, std::string(8, '-'), std::string(8, '#')},
    };
    for (const Image& im : kImages) {
        test::ChipBench bench;
        const auto file = pattern(im.file_size);
        bench.platform.files["P.BIN"] = file;
        const auto out = bench.run(std::string(" /P") + im.mem + "1 P.BIN");
        EXPECT_EQ(out.exit_code, 0);
        const std::vector<std::uint8_t> image(file.begin(),
                                              file.begin() + static_cast<long>(im.programmed));
        EXPECT_EQ(bench.platform.console, header("P.BIN", msg_dir_program, im.mem) + im.ruler +
                                              "\r" + im.marks + "\r" +
                                              std::string(msg_programming_ok) + crc_line(image));
        const sim::ChipMemory& m = bench.settled_memory();
        const auto& memory = im.mem == 'F' ? std::vector(m.code.begin(), m.code.end())
                                           : std::vector(m.data.begin(), m.data.end());
        for (std::size_t a = 0; a < memory.size(); ++a)
            ASSERT_EQ(memory[a], a < im.programmed ? image[a] : 0xFF)
                << im.mem << im.file_size << " at " << a;
        EXPECT_EQ(bench.platform.last_data_write, 0x00) << "released";
    }
}

TEST(Program, StuckByteFailsWithItsAddressAndStopsThere) {
    sim::ChipConfig config = test::bench_config();
    config.stuck = 0x0123;
    test::ChipBench bench(config);
    bench.platform.files["P.BIN"] = pattern(1024);
    const auto out = bench.run(" /PF1 P.BIN");
    EXPECT_EQ(out.exit_code, 5);
    EXPECT_EQ(bench.platform.console, header("P.BIN", msg_dir_program, 'F') + "----\r#" +
                                          std::string(msg_retries_exceeded) + "0123\r\n");
    EXPECT_EQ(bench.settled_memory().code[0x124], 0xFF) << "nothing after the failing byte";
    EXPECT_EQ(bench.platform.last_data_write, 0x00) << "released";
}

// How one byte fares when the chip needs `write_us` to write it.
struct OneByte {
    int exit_code;
    int writes, reads;
};

OneByte program_one_byte(std::uint32_t write_us) {
    sim::ChipConfig config = test::bench_config();
    config.write_us = write_us;
    test::ChipBench bench(config);
    bench.platform.files["B.BIN"] = {0x5A};
    const auto out = bench.run(" /PF1 B.BIN");
    return {out.exit_code, bench.count(0x07, 0x02), bench.count(0x07, 0x01)};
}

// The slowest write the budget still accepts is verified at the 79th read-back; one step slower
// fails after one write and 79 read-backs, without a second write.
TEST(Program, ReadBackBudgetIsSeventyNine) {
    std::uint32_t ok = 0, failing = 20000;
    ASSERT_EQ(program_one_byte(ok).exit_code, 0);
    ASSERT_EQ(program_one_byte(failing).exit_code, 5);
    while (failing - ok > 1) {
        const std::uint32_t mid = (ok + failing) / 2;
        (program_one_byte(mid).exit_code == 0 ? ok : failing) = mid;
    }
    const OneByte last_ok = program_one_byte(ok);
    EXPECT_EQ(last_ok.writes, 1);
    EXPECT_EQ(last_ok.reads, 79);
    const OneByte first_failing = program_one_byte(failing);
    EXPECT_EQ(first_failing.exit_code, 5);
    EXPECT_EQ(first_failing.writes, 1);
    EXPECT_EQ(first_failing.reads, 79);
}

TEST(Program, MissingFileEndsBeforeTheChipIsDriven) {
    test::ChipBench bench;
    const auto out = bench.run(" /PF1 NONE.BIN");
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(bench.platform.console,
              header("NONE.BIN", msg_dir_program, 'F') + std::string(msg_io_error_1));
    EXPECT_TRUE(bench.instructions.empty());
    EXPECT_EQ(bench.platform.last_data_write, 0x00) << "only calibration's writes";
}

}  // namespace
}  // namespace kelpor
