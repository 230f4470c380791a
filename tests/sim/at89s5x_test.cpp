// The simulated AT89S51 and AT89S52 driven pin by pin on a stepped clock, against their data
// sheets' serial programming facts. Each port access costs 1 us, so an instruction sent by
// the four-byte programmer (four accesses a bit) that starts at T has its answer decided on
// its 24th falling edge at T + 96 and runs on its 32nd rising edge at T + 126; it ends at
// T + 128.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "chip_rig.h"
#include "four_byte_programmer.h"
#include "images.h"
#include "named_parts.h"
#include "sim/chip.h"
#include "stepped_clock.h"

namespace kelpor {
namespace {

using sim::ChipMemory;
using Part = const sim::PartModel*;
using sim::Refusal;
using Kind = sim::Instruction::Kind;

constexpr std::uint64_t kAnswerDecidedAfter = 96;  // from an instruction's start
constexpr std::uint64_t kWriteUs = 406;            // 64 clocks at 12 MHz + 400 us = 405.3 us
constexpr std::uint64_t kEraseUs = 500000;

struct PartCase {
    const char* name;
    Part part;
    std::size_t flash_size;
    std::uint8_t signature;  // at 100h
};

const PartCase kS5xParts[] = {
    {"AT89S51", &test::model("AT89S51"), 4096, 0x51},
    {"AT89S52", &test::model("AT89S52"), 8192, 0x52},
};

std::string name_of(const ::testing::TestParamInfo<PartCase>& info) { return info.param.name; }
void PrintTo(const PartCase& p, std::ostream* os) { *os << p.name; }

// Code byte a holds 7a + 1 (mod 256) over the part's flash.
ChipMemory patterned(const PartCase& p) {
    ChipMemory m = ChipMemory::blank(*p.part);
    const auto code = test::pattern(p.flash_size, 7);
    std::copy(code.begin(), code.end(), m.code.begin());
    return m;
}

struct Rig : test::FourByteChipRig {
    explicit Rig(ChipMemory memory) : FourByteChipRig({}, std::move(memory)) {}
    explicit Rig(const PartCase& p) : Rig(ChipMemory::blank(*p.part)) {}

    // Programming enabled, and what the chip saw so far forgotten.
    Rig& enabled() {
        enable();
        EXPECT_TRUE(seen.at(0).executed) << "programming enable";
        seen.clear();
        return *this;
    }

    // Lets the chip's time come to `time`.
    void advance_to(std::uint64_t time) {
        ASSERT_GE(time, clock.now_us());
        clock.advance_us(time - clock.now_us());
    }

    // A read of code byte `a` whose answer is decided at `time`.
    std::uint8_t read_decided_at(std::uint64_t time, std::uint16_t a) {
        advance_to(time - kAnswerDecidedAfter);
        return wire.read_code(a);
    }
};

class S5x : public ::testing::TestWithParam<PartCase> {};

TEST_P(S5x, ProgrammingEnableAnswers69hInItsFourthByteOnly) {
    Rig rig(GetParam());
    rig.wire.reset(true);
    rig.clock.advance_us(10000);
    rig.wire.write_code(0x0010, 0x42);
    EXPECT_EQ(rig.last().refusal, Refusal::not_enabled) << "before programming enable";

    EXPECT_EQ(rig.wire.send(0xAC, 0x53, 0x12, 0x34), (InstructionBytes{0, 0, 0, 0x69}))
        << "no echo in the second or third byte";
    EXPECT_TRUE(rig.last().executed);
    EXPECT_EQ(rig.last().bytes, (std::vector<std::uint8_t>{0xAC, 0x53, 0x12, 0x69}));
    EXPECT_FALSE(rig.chip.pins().miso) << "MISO low after the instruction";
    EXPECT_EQ(rig.wire.enable(), 0x69) << "again";
    rig.wire.write_code(0x0010, 0x42);
    EXPECT_TRUE(rig.last().executed);

    rig.wire.reset(false);
    rig.wire.reset(true);
    rig.clock.advance_us(10000);
    rig.wire.write_code(0x0011, 0x42);
    EXPECT_EQ(rig.last().refusal, Refusal::not_enabled) << "RESET low left programming mode";
}

// After RESET rises, SCK stays low for at least 64 crystal clocks (5.3 us at 12 MHz) before the
// enable: its first rising edge comes two accesses after the wait.
TEST_P(S5x, EnableNeedsSckLowFor64ClocksAfterResetRises) {
    for (const auto& [wait_us, accepted] : {std::pair{3u, false}, std::pair{4u, true}}) {
        Rig rig(GetParam());
        rig.wire.reset(true);
        rig.clock.advance_us(wait_us);
        EXPECT_EQ(rig.wire.enable(), accepted ? 0x69 : 0x00) << wait_us;
        EXPECT_EQ(rig.last().refusal, accepted ? Refusal::none : Refusal::reset_settling)
            << wait_us;
        rig.wire.write_code(0x0010, 0x42);
        EXPECT_EQ(rig.last().executed, accepted) << "a write after it, " << wait_us;
    }
}

TEST_P(S5x, AnInstructionRunsOnItsThirtySecondBit) {
    Rig rig(GetParam());
    rig.enabled();
    rig.wire.shift(0x400010, 24);
    rig.wire.shift(0x2D, 7);  // the last bit still missing
    EXPECT_TRUE(rig.seen.empty());
    rig.wire.shift(0, 1);
    ASSERT_EQ(rig.seen.size(), 1u);
    EXPECT_EQ(rig.last().bytes, (std::vector<std::uint8_t>{0x40, 0x00, 0x10, 0x5A}));
    EXPECT_EQ(rig.last().kind, Kind::write);
    rig.clock.advance_us(kWriteUs);
    EXPECT_EQ(rig.wire.read_code(0x0010), 0x5A) << "framed from there on";
}

struct Form {
    InstructionBytes sent;
    Kind kind;
    bool executed;
    int answer_s51, answer_s52;    // the fourth byte on MISO; -1: no answer (00h)
    int written_s51, written_s52;  // the code address a write lands at; -1: none
};

// The chip holds 0Fh at 0FFFh, 1Fh at 1FFFh (AT89S52) and 12h at 0123h, FFh elsewhere.
const Form kForms[] = {
    {{0x20, 0x01, 0x23, 0x00}, Kind::read, true, 0x12, 0x12, -1, -1},
    {{0x20, 0x1F, 0xFF, 0x00}, Kind::read, true, 0x0F, 0x1F, -1, -1},  // AT89S51: a11..a8
    {{0x20, 0xEF, 0xFF, 0x00}, Kind::read, true, 0x0F, 0x0F, -1, -1},  // xxx: not decoded
    {{0x40, 0x1F, 0xFE, 0x5A}, Kind::write, true, -1, -1, 0x0FFE, 0x1FFE},
    {{0x40, 0xE0, 0x05, 0x5A}, Kind::write, true, -1, -1, 0x0005, 0x0005},
    {{0x28, 0x00, 0x00, 0x00}, Kind::read_signature, true, 0x1E, 0x1E, -1, -1},
    {{0x28, 0x01, 0x00, 0x00}, Kind::read_signature, true, 0x51, 0x52, -1, -1},
    {{0x28, 0x02, 0x00, 0x00}, Kind::read_signature, true, 0x06, 0x06, -1, -1},
    {{0x28, 0xE1, 0x00, 0x00}, Kind::read_signature, true, 0x51, 0x52, -1, -1},  // xxx a12..a8
    {{0x28, 0x00, 0x01, 0x00}, Kind::read_signature, true, 0xFF, 0xFF, -1, -1},  // no such byte
    {{0x24, 0x00, 0x00, 0x00}, Kind::read_lock_bits, true, 0x00, 0x00, -1, -1},
    {{0xAC, 0x53, 0x00, 0x00}, Kind::enable, true, 0x69, 0x69, -1, -1},
    {{0xAC, 0xE0, 0x00, 0x00}, Kind::lock_bits, true, -1, -1, -1, -1},  // B1B2 00: none
    {{0xAC, 0x00, 0x00, 0x00}, Kind::unknown, false, -1, -1, -1, -1},
    {{0xAC, 0xE4, 0x00, 0x00}, Kind::unknown, false, -1, -1, -1, -1},
    {{0xAC, 0xA0, 0x00, 0x00}, Kind::unknown, false, -1, -1, -1, -1},
    {{0xAC, 0x04, 0x00, 0x00}, Kind::unknown, false, -1, -1, -1, -1},  // the AT89S8252's erase
    {{0x21, 0x01, 0x23, 0x00}, Kind::unknown, false, -1, -1, -1, -1},  // its read code 0123h
    {{0x60, 0x00, 0x00, 0x00}, Kind::unknown, false, -1, -1, -1, -1},
    {{0xFF, 0xFF, 0xFF, 0xFF}, Kind::unknown, false, -1, -1, -1, -1},
    {{0x00, 0x00, 0x00, 0x00}, Kind::unknown, false, -1, -1, -1, -1},
};

TEST_P(S5x, EachInstructionForm) {
    const PartCase& p = GetParam();
    const bool s52 = p.part == &test::model("AT89S52");
    ChipMemory held = ChipMemory::blank(*p.part);
    held.code[0x0123] = 0x12;
    held.code[0x0FFF] = 0x0F;
    if (s52) held.code[0x1FFF] = 0x1F;
    for (const Form& f : kForms) {
        Rig rig(held);
        rig.enabled();
        const auto miso = rig.wire.send(f.sent[0], f.sent[1], f.sent[2], f.sent[3]);
        const auto label = ::testing::Message() << std::hex << int{f.sent[0]} << " "
                                                << int{f.sent[1]} << " " << int{f.sent[2]};
        const int answer = s52 ? f.answer_s52 : f.answer_s51;
        ASSERT_EQ(rig.seen.size(), 1u) << label;
        EXPECT_EQ(rig.last().kind, f.kind) << label;
        EXPECT_EQ(rig.last().executed, f.executed) << label;
        EXPECT_EQ(rig.last().answered, answer >= 0) << label;
        const auto shown = static_cast<std::uint8_t>(answer >= 0 ? answer : 0);
        EXPECT_EQ(miso, (InstructionBytes{0, 0, 0, shown})) << label;
        EXPECT_EQ(rig.last().bytes.back(), answer >= 0 ? shown : f.sent[3]) << label;
        rig.clock.advance_us(kWriteUs);
        ChipMemory expected = held;
        if (const int at = s52 ? f.written_s52 : f.written_s51; at >= 0)
            expected.code[static_cast<std::size_t>(at)] &= f.sent[3];
        EXPECT_EQ(rig.chip.memory(), expected) << label;
    }
}

// The page read: 30h and the page's address byte (a12..a8, a11..a8 on the AT89S51), then the
// page's 256 bytes, one after another, each as a byte read answers it. The instruction is
// framed as its 2 + 256 bytes: the one after it is framed from there.
TEST_P(S5x, APageReadGivesItsPageAsByteReadsDo) {
    const PartCase& p = GetParam();
    const bool s52 = p.part == &test::model("AT89S52");
    struct Page {
        std::uint8_t sent;
        std::uint8_t s51, s52;  // the page read
    };
    const ChipMemory held = patterned(p);
    for (const Page& page : {Page{0x00, 0x00, 0x00}, Page{0x0F, 0x0F, 0x0F}, Page{0x1F, 0x0F, 0x1F},
                             Page{0xE3, 0x03, 0x03}}) {
        Rig rig(held);
        rig.enabled();
        const auto first = static_cast<std::size_t>(s52 ? page.s52 : page.s51) * 256;
        const std::vector<std::uint8_t> expected(
            held.code.begin() + static_cast<long>(first),
            held.code.begin() + static_cast<long>(first) + 256);
        const auto label = ::testing::Message() << "30 " << std::hex << int{page.sent};
        EXPECT_EQ(rig.wire.read_page(page.sent), expected) << label;
        ASSERT_EQ(rig.seen.size(), 1u) << label;
        EXPECT_EQ(rig.last().kind, Kind::read_page) << label;
        EXPECT_TRUE(rig.last().executed) << label;
        EXPECT_EQ(rig.last().address, first) << label;
        std::vector<std::uint8_t> bytes{0x30, page.sent};
        bytes.insert(bytes.end(), expected.begin(), expected.end());
        EXPECT_EQ(rig.last().bytes, bytes) << label;
        EXPECT_EQ(rig.wire.read_code(0x0123), held.code[0x0123]) << label << ": framed after it";
    }
}

// As a byte read: FFh under LB2 (the data sheets say reads are disabled; the simulated chips
// give FFh), unchanged under LB1 alone, 00h before programming enable and while an erase runs.
TEST_P(S5x, APageReadIsRefusedAsByteReadsAre) {
    const PartCase& p = GetParam();
    struct Case {
        const char* what;
        std::uint8_t lock;  // as ChipMemory::lock
        bool enable, erase;
        int fill;  // every byte of the page; -1: the page as held
        bool executed;
    };
    for (const Case& c : {Case{"LB1", 0x7F, true, false, -1, true},
                          Case{"LB1 and LB2", 0x3F, true, false, 0xFF, true},
                          Case{"LB1, LB2 and LB3", 0x1F, true, false, 0xFF, true},
                          Case{"before the enable", 0xFF, false, false, 0x00, false},
                          Case{"during an erase", 0xFF, true, true, 0x00, true}}) {
        ChipMemory held = patterned(p);
        held.lock = c.lock;
        Rig rig(held);
        if (c.enable)
            rig.enabled();
        else
            rig.wire.reset(true);
        if (c.erase) rig.wire.erase();
        rig.seen.clear();
        const std::vector<std::uint8_t> page =
            c.fill < 0 ? std::vector<std::uint8_t>(held.code.begin() + 256, held.code.begin() + 512)
                       : std::vector<std::uint8_t>(256, static_cast<std::uint8_t>(c.fill));
        EXPECT_EQ(rig.wire.read_page(0x01), page) << c.what;
        ASSERT_EQ(rig.seen.size(), 1u) << c.what;
        EXPECT_EQ(rig.last().executed, c.executed) << c.what;
    }
}

TEST_P(S5x, AByteWriteTakes64ClocksAnd400Microseconds) {
    Rig rig(GetParam());
    rig.enabled();
    rig.wire.write_code(0x0100, 0x5A);
    const std::uint64_t t0 = rig.last().time_us;
    rig.advance_to(t0 + 405);
    EXPECT_EQ(rig.chip.memory().code[0x100], 0xFF) << "405 us: still writing";
    rig.advance_to(t0 + 406);
    EXPECT_EQ(rig.chip.memory().code[0x100], 0x5A);
}

TEST_P(S5x, WhileAByteIsWrittenAReadOfItGivesBit7Inverted) {
    for (const auto& [decided_after, answer] :
         {std::pair{98u, 0xDA}, std::pair{405u, 0xDA}, std::pair{406u, 0x5A}}) {
        Rig rig(GetParam());
        rig.enabled();
        rig.wire.write_code(0x0100, 0x5A);
        EXPECT_EQ(rig.read_decided_at(rig.last().time_us + decided_after, 0x0100), answer)
            << decided_after;
        EXPECT_TRUE(rig.last().executed);
    }
}

// Each comes just after a byte write, whose cycle runs until well after it.
TEST_P(S5x, NothingElseIsTakenWhileAByteIsWritten) {
    struct During {
        const char* what;
        void (*send)(test::FourByteProgrammer<sim::Chip>&);
    };
    const During kDuring[] = {
        {"a read of another byte", [](auto& w) { EXPECT_EQ(w.read_code(0x0101), 0x00); }},
        {"a write", [](auto& w) { w.write_code(0x0101, 0x11); }},
        {"an erase", [](auto& w) { w.erase(); }},
        {"a lock bit", [](auto& w) { w.write_lock_bit(1); }},
        {"a signature read", [](auto& w) { EXPECT_EQ(w.read_signature(0x000), 0x00); }},
        {"a lock bit read", [](auto& w) { EXPECT_EQ(w.read_lock_bits(), 0x00); }},
    };
    for (const During& d : kDuring) {
        Rig rig(GetParam());
        rig.enabled();
        rig.wire.write_code(0x0100, 0x5A);
        d.send(rig.wire);
        EXPECT_EQ(rig.last().refusal, Refusal::write_cycle) << d.what;
        rig.clock.advance_us(kEraseUs);
        ChipMemory expected = ChipMemory::blank(*GetParam().part);
        expected.code[0x100] = 0x5A;
        EXPECT_EQ(rig.chip.memory(), expected) << d.what;
    }
}

TEST_P(S5x, FlashBitsOnlyGoFromOneToZeroUntilAnErase) {
    Rig rig(GetParam());
    rig.enabled();
    const auto write = [&](std::uint8_t value) {
        rig.wire.write_code(0x0042, value);
        EXPECT_TRUE(rig.last().executed);
        rig.clock.advance_us(kWriteUs);
        return rig.wire.read_code(0x0042);
    };
    EXPECT_EQ(write(0xF0), 0xF0);
    EXPECT_EQ(write(0x3C), 0x30);
    EXPECT_EQ(write(0xFF), 0x30) << "a 0 does not go back to 1";
    rig.wire.erase();
    rig.clock.advance_us(kEraseUs);
    EXPECT_EQ(write(0x3C), 0x3C);
}

TEST_P(S5x, EraseTakes500MillisecondsAndClearsTheLockBits) {
    ChipMemory m = patterned(GetParam());
    m.lock = 0x7F;  // LB1
    Rig rig(m);
    rig.enabled();
    rig.wire.send(0xAC, 0x9F, 0x12, 0x34);  // 100x xxxx
    EXPECT_TRUE(rig.last().executed);
    EXPECT_EQ(rig.last().kind, Kind::erase);
    const std::uint64_t t0 = rig.last().time_us;
    EXPECT_EQ(rig.wire.read_code(0x0001), 0x00) << "a read while erasing";
    rig.advance_to(t0 + kEraseUs - 1);
    EXPECT_EQ(rig.chip.memory(), m) << "until the cycle ends";
    rig.advance_to(t0 + kEraseUs);
    EXPECT_EQ(rig.chip.memory(), ChipMemory::blank(*GetParam().part));
    rig.wire.write_code(0x0001, 0x12);
    EXPECT_TRUE(rig.last().executed) << "LB1 cleared";
}

// RESET must stay high through the erase. Falling before its end, it stops the erase where it
// is: the flash is erased from 0000h up to the share of the 500 ms that had passed, the rest
// keeps its bytes, and the lock bits stay programmed; nothing completes it later.
TEST_P(S5x, ResetFallingDuringTheEraseLeavesItIncomplete) {
    const PartCase& p = GetParam();
    struct Cut {
        std::uint64_t after_us;
        std::size_t erased;
    };
    for (const Cut& cut : {Cut{250000, p.flash_size / 2}, Cut{kEraseUs - 1, p.flash_size - 1}}) {
        ChipMemory m = patterned(p);
        m.lock = 0x3F;  // LB1 and LB2
        Rig rig(m);
        rig.enabled();
        rig.wire.erase();
        rig.advance_to(rig.last().time_us + cut.after_us - 1);
        rig.wire.reset(false);  // at after_us
        ChipMemory expected = m;
        std::fill_n(expected.code.begin(), cut.erased, 0xFF);
        EXPECT_EQ(rig.chip.memory(), expected) << cut.after_us;
        EXPECT_EQ(rig.chip.finish_cycles(), expected) << cut.after_us;
    }
}

struct LockLevel {
    int level;            // LB1 up to LBn programmed, in order
    std::uint8_t stored;  // ChipMemory::lock
    std::uint8_t shown;   // read lock bits: LB3..LB1 in bits 4..2
    bool reads;           // code reads give the flash; FFh otherwise
};

TEST_P(S5x, LockBitsInOrderAndTheirEffects) {
    const LockLevel kLevels[] = {
        {1, 0x7F, 0x04, true},   // LB1: no further programming
        {2, 0x3F, 0x0C, false},  // LB2: no reading back either
        {3, 0x1F, 0x1C, false},
    };
    for (const LockLevel& l : kLevels) {
        Rig rig(patterned(GetParam()));
        rig.enabled();
        for (int n = 1; n <= l.level; ++n) {
            rig.wire.write_lock_bit(n);
            EXPECT_TRUE(rig.last().executed) << "LB" << n;
        }
        EXPECT_EQ(rig.chip.memory().lock, l.stored) << l.level;
        EXPECT_EQ(rig.wire.read_lock_bits(), l.shown) << l.level;
        rig.wire.write_code(0x0010, 0x00);
        EXPECT_EQ(rig.last().refusal, Refusal::lb1) << l.level;
        EXPECT_EQ(rig.wire.read_code(0x0011), l.reads ? 7 * 0x11 + 1 : 0xFF) << l.level;
        EXPECT_EQ(rig.wire.read_signature(0x100), GetParam().signature) << "still " << l.level;
        rig.wire.erase();
        rig.clock.advance_us(kEraseUs);
        EXPECT_EQ(rig.wire.read_lock_bits(), 0x00) << "erased, " << l.level;
    }
}

TEST_P(S5x, ALockBitBeforeTheOnesBeforeItIsIgnored) {
    Rig rig(GetParam());
    rig.enabled();
    for (const int n : {2, 3}) {
        rig.wire.write_lock_bit(n);
        EXPECT_EQ(rig.last().refusal, Refusal::lock_order) << "LB" << n << " first";
    }
    rig.wire.write_lock_bit(1);
    rig.wire.write_lock_bit(1);
    EXPECT_TRUE(rig.last().executed) << "LB1 again";
    rig.wire.write_lock_bit(3);
    EXPECT_EQ(rig.last().refusal, Refusal::lock_order) << "LB3 before LB2";
    EXPECT_EQ(rig.wire.read_lock_bits(), 0x04);
    rig.wire.write_lock_bit(2);
    rig.wire.write_lock_bit(3);
    EXPECT_TRUE(rig.last().executed);
    EXPECT_EQ(rig.wire.read_lock_bits(), 0x1C);
}

// The chip behind a programmer whose accesses take `pace_us` each, but for a span of accesses
// made at once: the chip's own accesses cost nothing (io_us 0).
struct PacedChip {
    void write_data(std::uint8_t value) {
        step();
        chip.write_data(value);
    }
    std::uint8_t read_status() {
        step();
        return chip.read_status();
    }
    void step() {
        if (count < fast_from || count > fast_to) clock.advance_us(1);
        ++count;
    }

    test::SteppedClock& clock;
    sim::Chip& chip;
    int count = 0;  // accesses so far
    int fast_from = -1, fast_to = -1;
};

// SCK high and low each at least 8 crystal clocks (0.67 us): one bit sent at once, its four
// accesses in one microsecond, makes its low and its high phase too short, and the instruction
// it is in is ignored.
TEST_P(S5x, AShortSckPhaseIsNoticed) {
    for (const int fast_bit : {1, 8, 17, 25, 32}) {
        test::SteppedClock clock;
        sim::ChipConfig config;
        config.io_us = 0;
        sim::Chip chip(clock, config, ChipMemory::blank(*GetParam().part));
        std::vector<sim::Instruction> seen;
        test::InstructionKeeper keeper(seen);
        chip.subscribe(keeper);
        PacedChip paced{clock, chip};
        test::FourByteProgrammer<PacedChip> wire(paced);
        wire.reset(true);
        clock.advance_us(10000);
        ASSERT_EQ(wire.enable(), 0x69);
        // Bit n of the next instruction is accesses 4(n-1) .. 4n-1 of it.
        paced.fast_from = paced.count + 4 * (fast_bit - 1);
        paced.fast_to = paced.fast_from + 3;
        wire.write_code(0x0010, 0x00);
        EXPECT_EQ(seen.back().refusal, Refusal::sck_phase) << "bit " << fast_bit;
        EXPECT_EQ(wire.read_code(0x0010), 0xFF) << "not written, bit " << fast_bit;
        EXPECT_TRUE(seen.back().executed) << "paced again, bit " << fast_bit;
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, S5x, ::testing::ValuesIn(kS5xParts), name_of);

}  // namespace
}  // namespace kelpor
