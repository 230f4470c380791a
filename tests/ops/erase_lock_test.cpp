// Chip erase and lock bits, end to end on the simulated chip.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chip_bench.h"
#include "run/messages.h"
#include "wire_decoder.h"

namespace kelpor {
namespace {

// The data-register writes from the moment RESET first rises: calibration's 0x00s left out.
std::vector<std::uint8_t> after_calibration(const std::vector<std::uint8_t>& writes) {
    const auto first =
        std::find_if(writes.begin(), writes.end(), [](std::uint8_t w) { return w != 0; });
    return {first, writes.end()};
}

TEST(Erase, SendsChipEraseAndBlanksTheChip) {
    sim::ChipMemory programmed = sim::ChipMemory::blank();
    std::ranges::fill(programmed.code, 0x12);
    std::ranges::fill(programmed.data, 0x34);
    programmed.lock = 0x1F;
    test::ChipBench bench(test::bench_config(), programmed);
    bench.platform.log_ports = true;
    const auto out = bench.run(" /ZZ1");
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(bench.platform.console,
              std::string(msg_default_file_warning) + std::string(msg_banner) + "0378" +
                  std::string(msg_file_label) + "TEMP.BIN" + std::string(msg_erasing) +
                  std::string(msg_operation_completed) + "\r\n");
    const auto writes = after_calibration(bench.platform.data_writes());
    EXPECT_EQ(writes.front(), 0x10);
    EXPECT_EQ(writes.back(), 0x00);
    EXPECT_EQ(test::mosi_bytes(writes), test::after_probe({0xAC, 0x53, 0x00, 0xAC, 0x04, 0x00}));
    EXPECT_EQ(bench.settled_memory(), sim::ChipMemory::blank());
}

struct Level {
    char letter;
    std::uint8_t lock_byte, stored;
    std::string_view message;
};

TEST(LockBits, ProgramEachLevel) {
    const Level kLevels[] = {
        {'1', 0x67, 0x7F, msg_lb1},
        {'2', 0x27, 0x3F, msg_lb12},
        {'3', 0x07, 0x1F, msg_lb123},
    };
    for (const Level& l : kLevels) {
        test::ChipBench bench;
        bench.platform.log_ports = true;
        const auto out = bench.run(std::string(" /L") + l.letter + "1");
        EXPECT_EQ(out.exit_code, 0);
        EXPECT_EQ(bench.platform.console,
                  std::string(msg_default_file_warning) + std::string(msg_banner) + "0378" +
                      std::string(msg_programming_lock_bits) + std::string(l.message) +
                      std::string(msg_lock_bits_programmed));
        EXPECT_EQ(test::mosi_bytes(after_calibration(bench.platform.data_writes())),
                  test::after_probe({0xAC, 0x53, 0x00, 0xAC, l.lock_byte, 0x00}));
        EXPECT_EQ(bench.settled_memory().lock, l.stored) << l.letter;
        EXPECT_EQ(bench.platform.last_data_write, 0x00);
    }
}

TEST(LockBits, WrongLevelLeavesTheChipUntouched) {
    for (const char* command : {" /LF1 X", " /LE1 X", " /LZ1 X"}) {
        test::ChipBench bench;
        bench.platform.log_ports = true;
        const auto out = bench.run(command);
        EXPECT_EQ(out.exit_code, 7);
        EXPECT_EQ(bench.platform.console,
                  std::string(msg_banner) + "0378" + std::string(msg_wrong_lock_bits));
        EXPECT_TRUE(after_calibration(bench.platform.data_writes()).empty()) << command;
        EXPECT_EQ(bench.settled_memory(), sim::ChipMemory::blank());
    }
}

// After LB1 the code flash no longer takes writes, so programming fails to verify; LB2 makes
// every read FFh, so a compare of anything else differs.
TEST(LockBits, LockedChipFailsProgrammingAndCompare) {
    sim::ChipMemory locked = sim::ChipMemory::blank();
    locked.lock = 0x3F;
    test::ChipBench bench(test::bench_config(), locked);
    bench.platform.files["X.BIN"] = {0x00, 0x01};
    EXPECT_EQ(bench.run(" /PF1 X.BIN").exit_code, 5);
    EXPECT_EQ(bench.run(" /CE1 X.BIN").exit_code, 6);
}

}  // namespace
}  // namespace kelpor
