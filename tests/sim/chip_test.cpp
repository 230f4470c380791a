// The simulated chip driven pin by pin on a stepped clock. Accesses cost nothing here
// (io_us 0), so the clock moves only when a test advances it, and the SCK phases, which then
// last nothing, are not watched.
#include "sim/chip.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "chip_rig.h"
#include "images.h"
#include "stepped_clock.h"

namespace kelpor {
namespace {

using sim::ChipConfig;
using sim::ChipMemory;
using sim::Instruction;

ChipConfig timeless() {
    ChipConfig config;
    config.io_us = 0;
    config.min_sck_phase_ns = 0;
    return config;
}

struct Rig : test::ChipRig {
    explicit Rig(ChipConfig config = timeless(), ChipMemory memory = ChipMemory::blank())
        : ChipRig(config, std::move(memory)) {}

    // Programming enabled, and what the chip saw so far forgotten.
    Rig& enabled() {
        enable();
        EXPECT_TRUE(seen.at(0).executed) << "programming enable";
        seen.clear();
        return *this;
    }
};

// Code byte a holds 7a + 1, data byte a 3a + 1 (mod 256).
ChipMemory patterned() { return test::patterned_chip(7, 3); }

TEST(ChipReset, EnableNeedsTenMillisecondsOfReset) {
    for (const auto& [wait_us, accepted] : {std::pair{9999u, false}, std::pair{10000u, true}}) {
        Rig rig;
        rig.wire.reset(true);
        rig.clock.advance_us(wait_us);
        rig.wire.enable();
        rig.wire.write_code(0x0010, 0x42);
        ASSERT_EQ(rig.seen.size(), 2u);
        EXPECT_EQ(rig.seen[0].executed, accepted) << wait_us;
        EXPECT_EQ(rig.seen[1].executed, accepted) << "a write after it, " << wait_us;
        rig.clock.advance_us(3000);
        EXPECT_EQ(rig.chip.memory().code[0x10], accepted ? 0x42 : 0xFF) << wait_us;
    }
}

TEST(ChipReset, ResetLowLeavesProgrammingMode) {
    Rig rig;
    rig.enabled();
    rig.wire.reset(false);
    rig.wire.reset(true);
    rig.clock.advance_us(10000);
    rig.wire.write_code(0x0010, 0x42);
    EXPECT_FALSE(rig.last().executed);
    rig.wire.enable();
    rig.wire.write_code(0x0010, 0x42);
    EXPECT_TRUE(rig.last().executed);
}

TEST(ChipFraming, AnInstructionRunsOnItsTwentyFourthBit) {
    Rig rig;
    rig.enabled();
    rig.wire.shift(0x0200, 16);
    rig.wire.shift(0x5A, 7);  // the last bit still missing
    EXPECT_TRUE(rig.seen.empty());
    rig.wire.shift(0, 1);
    ASSERT_EQ(rig.seen.size(), 1u);
    EXPECT_EQ(rig.last().bytes, (std::vector<std::uint8_t>{0x02, 0x00, 0xB4}));
    rig.wire.write_code(0x0001, 0x33);  // framed from there on
    EXPECT_EQ(rig.last().bytes, (std::vector<std::uint8_t>{0x02, 0x01, 0x33}));
}

TEST(ChipFraming, ResetDropMidInstructionClearsTheBitCounter) {
    Rig rig;
    rig.enabled();
    rig.wire.shift(0xFFF, 12);
    rig.wire.reset(false);
    rig.enabled();
    rig.wire.write_code(0x0123, 0x5A);
    ASSERT_EQ(rig.seen.size(), 1u);
    EXPECT_EQ(rig.last().bytes, (std::vector<std::uint8_t>{0x0A, 0x23, 0x5A}));
    EXPECT_TRUE(rig.last().executed);
}

struct Decoding {
    std::array<std::uint8_t, 3> sent;
    bool executed;
    std::uint8_t answer;  // byte 3 on MISO; reported instead of the byte sent (00h for reads)
    int code_address, data_address;  // where a write lands; -1 none
};

// The patterned chip holds 7a + 1 in code and 3a + 1 in data; writes store the third byte.
TEST(ChipDecoding, EachInstructionForm) {
    const Decoding kCases[] = {
        {{0x92, 0x34, 0x5A}, true, 0x00, 0x1234, -1},  // write code, A12..A8 in bits 7..3
        {{0x3E, 0x21, 0xA5}, true, 0x00, -1, 0x721},   // write data, A10..A8 in bits 5..3
        {{0xFE, 0x21, 0xA5}, true, 0x00, -1, 0x721},   // bits 7..6 of a data write: not decoded
        {{0x91, 0x34, 0x00}, true, 0x6D, -1, -1},      // read code 1234h: 7*1234h + 1 & FFh
        {{0x3D, 0x21, 0x00}, true, 0x64, -1, -1},      // read data 721h
        {{0xFD, 0x21, 0x00}, true, 0x64, -1, -1},      // read data, A12..A11 not decoded
        {{0xAC, 0x53, 0x77}, true, 0x00, -1, -1},      // programming enable again
        {{0x00, 0x00, 0x00}, false, 0x00, -1, -1},
        {{0x03, 0x00, 0x00}, false, 0x00, -1, -1},
        {{0x97, 0x00, 0x00}, false, 0x00, -1, -1},
        {{0x04, 0x00, 0x00}, false, 0x00, -1, -1},  // erase's form without ACh
        {{0xAC, 0x00, 0x00}, false, 0x00, -1, -1},
        {{0xAC, 0x55, 0x00}, false, 0x00, -1, -1},
    };
    for (const Decoding& c : kCases) {
        Rig rig(timeless(), patterned());
        rig.enabled();
        const auto miso = rig.wire.send(c.sent[0], c.sent[1], c.sent[2]);
        const auto label = ::testing::Message()
                           << std::hex << int{c.sent[0]} << " " << int{c.sent[1]};
        ASSERT_EQ(rig.seen.size(), 1u) << label;
        EXPECT_EQ(rig.last().executed, c.executed) << label;
        EXPECT_EQ(rig.last().bytes[2], c.answer ? c.answer : c.sent[2]) << label;
        EXPECT_EQ(miso, (std::array<std::uint8_t, 3>{0, 0, c.answer})) << label;
        EXPECT_FALSE(rig.chip.pins().miso) << "MISO low after the instruction, " << label;
        rig.clock.advance_us(3000);
        ChipMemory expected = patterned();
        if (c.code_address >= 0)
            expected.code[static_cast<std::size_t>(c.code_address)] = c.sent[2];
        if (c.data_address >= 0)
            expected.data[static_cast<std::size_t>(c.data_address)] = c.sent[2];
        EXPECT_EQ(rig.chip.memory(), expected) << label;
    }
}

TEST(ChipWriteCycle, DataPollingThenTheNewValue) {
    Rig rig;
    rig.enabled();
    rig.wire.write_code(0x0100, 0x5A);
    EXPECT_EQ(rig.wire.read_code(0x0100), 0xDA) << "bit 7 inverted while writing";
    EXPECT_TRUE(rig.last().executed);
    EXPECT_EQ(rig.chip.memory().code[0x100], 0xFF);

    // Nothing else is taken while the cycle runs.
    EXPECT_EQ(rig.wire.read_code(0x0101), 0x00);
    EXPECT_FALSE(rig.last().executed);
    EXPECT_EQ(rig.wire.read_data(0x0100), 0x00) << "same address, other memory";
    EXPECT_FALSE(rig.last().executed);
    rig.wire.write_code(0x0101, 0x11);
    EXPECT_FALSE(rig.last().executed);
    rig.wire.send(0xAC, 0x04);
    EXPECT_FALSE(rig.last().executed) << "chip erase";

    rig.clock.advance_us(2499);
    EXPECT_EQ(rig.wire.read_code(0x0100), 0xDA);
    rig.clock.advance_us(1);
    EXPECT_EQ(rig.wire.read_code(0x0100), 0x5A);
    EXPECT_EQ(rig.wire.read_code(0x0101), 0xFF);
    rig.wire.write_code(0x0100, 0x00);  // over a written byte, no erase needed
    rig.clock.advance_us(2500);
    EXPECT_EQ(rig.wire.read_code(0x0100), 0x00);
}

TEST(ChipWriteCycle, TheAnswerIsDecidedOnTheSixteenthFallingEdge) {
    Rig rig;
    rig.enabled();
    rig.wire.write_data(0x0005, 0x01);
    rig.clock.advance_us(2499);
    rig.wire.shift(0x0505, 16);
    rig.clock.advance_us(1);  // the cycle ends while the answer is shifted out
    EXPECT_EQ(rig.wire.shift(0, 8), 0x81u);
    EXPECT_EQ(rig.wire.read_data(0x0005), 0x01);
}

TEST(ChipErase, ReadsZeroWhileErasingThenBlankAndUnlocked) {
    ChipMemory m = patterned();
    m.lock = 0x7F;
    Rig rig(timeless(), m);
    rig.enabled();
    rig.wire.send(0xAC, 0x04);
    EXPECT_TRUE(rig.last().executed);
    rig.clock.advance_us(15999);
    EXPECT_EQ(rig.wire.read_code(0x0001), 0x00);
    EXPECT_EQ(rig.wire.read_data(0x0001), 0x00);
    EXPECT_TRUE(rig.last().executed);
    EXPECT_EQ(rig.chip.memory(), m) << "until the cycle ends";
    rig.clock.advance_us(1);
    EXPECT_EQ(rig.wire.read_code(0x0001), 0xFF);
    EXPECT_EQ(rig.chip.memory(), ChipMemory::blank());
    rig.wire.write_code(0x0001, 0x12);
    EXPECT_TRUE(rig.last().executed) << "LB1 cleared";
}

TEST(ChipErase, AnyEraseFormAndItsOwnDuration) {
    ChipConfig config = timeless();
    config.erase_us = 500;
    Rig rig(config, patterned());
    rig.enabled();
    rig.wire.send(0xAC, 0xFC, 0x12);  // xxxxx100
    EXPECT_TRUE(rig.last().executed);
    rig.clock.advance_us(500);
    EXPECT_EQ(rig.chip.memory(), ChipMemory::blank());
}

struct LockCase {
    std::uint8_t second_byte, stored;
    bool code_writes, reads;
};

TEST(ChipLockBits, EachLevelAndNoWayBackButErase) {
    const LockCase kLevels[] = {
        {0x67, 0x7F, false, true},   // LB1: code writes ignored
        {0x27, 0x3F, false, false},  // LB1 LB2: reads FFh too
        {0x07, 0x1F, false, false},  // LB1 LB2 LB3
    };
    for (const LockCase& l : kLevels) {
        Rig rig(timeless(), patterned());
        rig.enabled();
        rig.wire.send(0xAC, l.second_byte);
        EXPECT_TRUE(rig.last().executed);
        EXPECT_EQ(rig.chip.memory().lock, l.stored);

        rig.wire.write_code(0x0010, 0x00);
        EXPECT_EQ(rig.last().executed, l.code_writes);
        rig.wire.write_data(0x0010, 0x00);
        EXPECT_TRUE(rig.last().executed) << "the EEPROM still takes writes";
        rig.clock.advance_us(2500);
        EXPECT_EQ(rig.chip.memory().code[0x10], patterned().code[0x10]);
        EXPECT_EQ(rig.chip.memory().data[0x10], 0x00);
        EXPECT_EQ(rig.wire.read_code(0x0011), l.reads ? patterned().code[0x11] : 0xFF);
        EXPECT_EQ(rig.wire.read_data(0x0010), l.reads ? 0x00 : 0xFF);

        rig.wire.send(0xAC, 0xFF);
        EXPECT_EQ(rig.chip.memory().lock, l.stored) << "unprogramming does nothing";
    }
}

TEST(ChipFaults, StuckCodeByteKeepsItsValue) {
    ChipConfig config = timeless();
    config.stuck = 0x0123;
    Rig rig(config);
    rig.enabled();
    rig.wire.write_code(0x0123, 0x00);
    rig.clock.advance_us(2500);
    EXPECT_TRUE(rig.last().executed) << "the instruction is taken; the cell does not change";
    rig.wire.write_code(0x0124, 0x00);
    rig.clock.advance_us(2500);
    rig.wire.write_data(0x0123, 0x00);
    rig.clock.advance_us(2500);
    EXPECT_EQ(rig.wire.read_code(0x0123), 0xFF);
    EXPECT_EQ(rig.wire.read_code(0x0124), 0x00);
    EXPECT_EQ(rig.wire.read_data(0x0123), 0x00) << "only the code byte is stuck";
}

TEST(ChipFaults, NoChipAnswersNothing) {
    ChipConfig config = timeless();
    config.nochip = true;
    Rig rig(config);
    rig.enable();
    rig.wire.write_code(0x0000, 0x00);
    rig.wire.send(0xAC, 0x04);
    rig.clock.advance_us(20000);
    EXPECT_EQ(rig.wire.send(0x01, 0x00), (std::array<std::uint8_t, 3>{0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(rig.seen.empty());
    EXPECT_EQ(rig.chip.memory(), ChipMemory::blank());
    EXPECT_TRUE(rig.chip.pins().miso);
}

TEST(ChipCycles, RunToTheirEndAfterResetFalls) {
    Rig rig;
    rig.enabled();
    rig.wire.write_data(0x0007, 0x12);
    rig.wire.reset(false);
    rig.clock.advance_us(2500);
    EXPECT_EQ(rig.chip.memory().data[7], 0x12);

    Rig erasing(timeless(), patterned());
    erasing.enabled();
    erasing.wire.send(0xAC, 0x04);
    erasing.wire.reset(false);
    EXPECT_EQ(erasing.chip.finish_cycles(), ChipMemory::blank()) << "let end at once";
}

TEST(ChipStatus, PortAccessesSpendTimeAndOtherBitsFloat) {
    test::SteppedClock clock;
    ChipConfig config;
    config.io_us = 3;
    sim::Chip chip(clock, config, ChipMemory::blank());
    std::set<int> others;
    for (int i = 0; i < 16; ++i) others.insert(chip.read_status() & ~0x40);
    chip.write_data(0x10);
    EXPECT_GT(others.size(), 4u);
    EXPECT_EQ(clock.now_us(), 17u * 3);
}

}  // namespace
}  // namespace kelpor
