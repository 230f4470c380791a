// The operations through a programmer of whole instructions (the test double of an Arduino as
// ISP) against the same operations on the port's lines: whatever the number of instructions on
// their way at once, and whether the chip's byte write is over by the next instruction or not,
// each command prints the same console bytes, notes and exit code, leaves the chip as the lines
// leave it, writes each byte once, counts its read-backs as one instruction at a time counts
// them and reports the same first difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "chip_bench.h"
#include "images.h"
#include "named_parts.h"
#include "parts/part.h"
#include "programmer_bench.h"
#include "text/hex.h"

namespace kelpor {
namespace {

using Kind = sim::Instruction::Kind;
using test::pattern;

struct Way {
    const char* name;
    std::size_t depth;
    std::uint32_t us_per_instruction;  // 0: the next instruction comes within the byte write
};

const Way kWays[] = {
    {"OneAtATime", 1, 0},           {"TwoOnTheirWay", 2, 0},
    {"EightOnTheirWay", 8, 0},      {"EightAtTheSerialLinesPace", 8, 3125},
    {"ThirtyTwoOnTheirWay", 32, 0},
};

struct PartCase {
    const parts::Part* part;
    const sim::PartModel* socket;
};

const PartCase kParts[] = {
    {&test::part("AT89S51"), &test::model("AT89S51")},
    {&test::part("AT89S52"), &test::model("AT89S52")},
};

struct Case {
    Way way;
    PartCase part;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.part.part->name << c.way.name; }

std::string name_of(const ::testing::TestParamInfo<Case>& info) {
    return std::string(info.param.part.part->name) + info.param.way.name;
}

std::vector<Case> all_cases() {
    std::vector<Case> cases;
    for (const PartCase& p : kParts)
        for (const Way& w : kWays) cases.push_back({w, p});
    return cases;
}

int executed(const std::vector<sim::Instruction>& seen, Kind kind) {
    return static_cast<int>(std::count_if(seen.begin(), seen.end(), [&](const sim::Instruction& i) {
        return i.kind == kind && i.executed;
    }));
}

int reads_of(const std::vector<sim::Instruction>& seen, std::uint16_t address) {
    return static_cast<int>(std::count_if(seen.begin(), seen.end(), [&](const sim::Instruction& i) {
        return i.kind == Kind::read && i.address == address;
    }));
}

// One chip on the port's lines and one behind the programmer, each the same part with the same
// memory, and the same files.
class Through : public ::testing::TestWithParam<Case> {
  protected:
    void make(const sim::ChipMemory& memory, sim::ChipConfig config = test::bench_config()) {
        lines = std::make_unique<test::ChipBench>(config, memory);
        lines->platform.part = part().part;
        programmer = std::make_unique<test::ProgrammerBench>(memory, way().depth, config);
        programmer->platform.part = part().part;
        programmer->programmer.us_per_instruction = way().us_per_instruction;
    }
    const Way& way() const { return GetParam().way; }
    const PartCase& part() const { return GetParam().part; }
    std::size_t flash() const { return part().part->flash.size; }
    sim::ChipMemory blank() const { return sim::ChipMemory::blank(*part().socket); }

    void put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        lines->platform.files[name] = bytes;
        programmer->platform.files[name] = bytes;
    }

    // The command on both; what the user sees is the same, and the programmer was used within
    // its contract.
    void both(const std::string& command) {
        for (test::TestPlatform* p : {&lines->platform, &programmer->platform}) {
            p->console.clear();
            p->notes.clear();
        }
        lines->instructions.clear();
        programmer->instructions.clear();
        programmer->programmer.calls.clear();
        const int on_lines = lines->run(command).exit_code;
        EXPECT_EQ(programmer->run(command).exit_code, on_lines) << command;
        EXPECT_EQ(programmer->platform.console, lines->platform.console) << command;
        EXPECT_EQ(programmer->platform.notes, lines->platform.notes) << command;
        EXPECT_EQ(programmer->programmer.misuses, std::vector<std::string>{}) << command;
        EXPECT_LE(programmer->programmer.most_on_the_way, way().depth) << command;
        EXPECT_FALSE(programmer->programmer.in_programming_mode()) << command << ": RESET let go";
    }

    // Each byte written once where every read-back matches at once (the serial line's pace,
    // or one at a time); where one does not, the writes sent after it are sent again, at most
    // the depth's half each time.
    void expect_writes_as_on_the_lines(const std::string& command) {
        const int made = executed(programmer->instructions, Kind::write);
        const int once = executed(lines->instructions, Kind::write);
        if (way().us_per_instruction != 0 || way().depth == 1)
            EXPECT_EQ(made, once) << command;
        else
            EXPECT_GE(made, once) << command;
    }

    std::unique_ptr<test::ChipBench> lines;
    std::unique_ptr<test::ProgrammerBench> programmer;
};

// Every operation in turn on one chip: program, compare (equal, then a file that differs), read,
// the lock levels and the erase. The chip and the files end as on the lines, and each byte was
// written once.
TEST_P(Through, EveryOperationAsOnTheLines) {
    make(blank());
    const auto image = pattern(flash(), 7);
    auto other = image;
    other[0x0155] ^= 0x5A;
    put("P.BIN", image);
    put("Q.BIN", other);
    for (const char* command : {" /PF1 P.BIN", " /CF1 P.BIN", " /CF1 Q.BIN", " /RF1 R.BIN", " /L11",
                                " /L21", " /PF1 P.BIN", " /L31", " /ZZ1", " /RF1 E.BIN"}) {
        both(command);
        EXPECT_EQ(programmer->settled_memory(), lines->settled_memory()) << command;
        expect_writes_as_on_the_lines(command);
    }
    EXPECT_EQ(programmer->platform.files["R.BIN"], image);
    EXPECT_EQ(programmer->platform.files["E.BIN"], std::vector<std::uint8_t>(flash(), 0xFF));
}

// The reads of a read or compare go on their way together, as many as the programmer takes:
// byte reads, since its four-byte exchange returns one byte, where the lines read the same
// flash a page at a time.
TEST_P(Through, ReadsAreSentAhead) {
    make(blank());
    both(" /RF1 R.BIN");
    EXPECT_EQ(programmer->programmer.most_on_the_way, std::min<std::size_t>(way().depth, flash()));
    EXPECT_EQ(executed(programmer->instructions, Kind::read), static_cast<int>(flash()));
    EXPECT_EQ(executed(programmer->instructions, Kind::read_page), 0);
    EXPECT_EQ(executed(lines->instructions, Kind::read_page), static_cast<int>(flash() / 256));
    EXPECT_EQ(executed(lines->instructions, Kind::read), 0);
}

// A byte write still running when its first read-back comes: the read-back is not taken, what
// was sent after it is let through, and the byte is polled one read-back at a time; the bytes
// after it are then read back again, never written again.
TEST_P(Through, ReadBacksDuringTheWriteAreRetriedAsOneAtATime) {
    sim::ChipConfig slow = test::bench_config();
    slow.write_us = 2000;
    make(blank(), slow);
    const auto image = pattern(600, 3);
    put("P.BIN", image);
    both(" /PF1 P.BIN");
    EXPECT_EQ(programmer->settled_memory(), lines->settled_memory());
    expect_writes_as_on_the_lines(" /PF1 P.BIN");
    if (way().us_per_instruction == 0) {
        EXPECT_GT(reads_of(programmer->instructions, 0x0000), 1) << "the write was still running";
    }
}

// A byte that never takes its value: 79 read-backs of it counted, exit 5 at its address, as on
// the lines (the chip sees more where read-backs sent ahead were let through unseen). Writes
// that had gone out after it may have been taken, as a note says: never more than the depth's
// half, and none beyond what the note names.
TEST_P(Through, StuckByteFailsAfterTheSameReadBacks) {
    sim::ChipConfig config = test::bench_config();
    config.stuck = 0x0123;
    make(blank(), config);
    put("P.BIN", pattern(1024));
    EXPECT_EQ(lines->run(" /PF1 P.BIN").exit_code, 5);
    EXPECT_EQ(programmer->run(" /PF1 P.BIN").exit_code, 5);
    EXPECT_EQ(programmer->platform.console, lines->platform.console);
    EXPECT_EQ(reads_of(lines->instructions, 0x0123), 79);
    if (way().us_per_instruction != 0 || way().depth == 1)
        EXPECT_EQ(reads_of(programmer->instructions, 0x0123), 79);
    else
        EXPECT_GE(reads_of(programmer->instructions, 0x0123), 79);

    const sim::ChipMemory& made = programmer->settled_memory();
    const sim::ChipMemory& one_at_a_time = lines->settled_memory();
    EXPECT_TRUE(
        std::equal(made.code.begin(), made.code.begin() + 0x0124, one_at_a_time.code.begin()));
    std::size_t named_to = 0x0123;  // the last address the note names
    const auto& notes = programmer->platform.notes;
    ASSERT_FALSE(notes.empty());
    if (notes.size() > lines->platform.notes.size()) {
        const std::string& note = notes.back();
        const std::string range = "the writes of 0124h to ";
        named_to = note.starts_with(range) ? std::stoul(note.substr(range.size(), 4), nullptr, 16)
                                           : 0x0124;
        EXPECT_EQ(note,
                  "the writes of 0124h" +
                      (named_to == 0x0124 ? std::string() : " to " + text::hex_h(named_to, 4)) +
                      " had gone out to the chip before 0123h failed: those bytes may be "
                      "programmed too");
    } else {
        EXPECT_EQ(notes, lines->platform.notes);
    }
    EXPECT_LE(named_to - 0x0123, way().depth / 2);
    for (std::size_t a = named_to + 1; a < 1024; ++a)
        EXPECT_EQ(made.code[a], 0xFF) << std::hex << a << " written but not named";
}

INSTANTIATE_TEST_SUITE_P(Ways, Through, ::testing::ValuesIn(all_cases()), name_of);

// A programmer that takes what KELPOR's firmware takes (any bytes, page reads, writes it reads
// back itself) against the same part on the lines: every part, the AT89S8252 and its EEPROM
// too, the probe and the pages as on the lines, each byte written once, and nothing written
// after the first byte that never reads back.
struct FirmwareCase {
    const char* part;
    std::size_t depth;
};

std::string firmware_case_name(const ::testing::TestParamInfo<FirmwareCase>& info) {
    return std::string(info.param.part) + "Depth" + std::to_string(info.param.depth);
}

class AsTheFirmware : public ::testing::TestWithParam<FirmwareCase> {
  protected:
    void make(sim::ChipConfig config = test::bench_config()) {
        const sim::ChipMemory memory = sim::ChipMemory::blank(test::model(GetParam().part));
        lines = std::make_unique<test::ChipBench>(config, memory);
        lines->platform.part = &part();
        programmer = std::make_unique<test::ProgrammerBench>(memory, GetParam().depth, config);
        programmer->platform.part = &part();
        programmer->programmer.take_as_the_firmware();
    }
    const parts::Part& part() const { return test::part(GetParam().part); }

    void put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        lines->platform.files[name] = bytes;
        programmer->platform.files[name] = bytes;
    }

    // The command on both: the same console, notes, exit code and chip.
    int both(const std::string& command) {
        lines->instructions.clear();
        programmer->instructions.clear();
        const int on_lines = lines->run(command).exit_code;
        EXPECT_EQ(programmer->run(command).exit_code, on_lines) << command;
        EXPECT_EQ(programmer->platform.console, lines->platform.console) << command;
        EXPECT_EQ(programmer->platform.notes, lines->platform.notes) << command;
        EXPECT_EQ(programmer->programmer.misuses, std::vector<std::string>{}) << command;
        EXPECT_FALSE(programmer->programmer.in_programming_mode()) << command << ": RESET let go";
        EXPECT_EQ(programmer->settled_memory(), lines->settled_memory()) << command;
        return on_lines;
    }

    std::unique_ptr<test::ChipBench> lines;
    std::unique_ptr<test::ProgrammerBench> programmer;
};

TEST_P(AsTheFirmware, EveryOperationAsOnTheLines) {
    make();
    const std::size_t flash = part().flash.size;
    put("P.BIN", pattern(flash, 7));
    put("E.BIN", pattern(part().eeprom.size, 3));
    std::vector<std::string> commands = {" /PF1 P.BIN", " /CF1 P.BIN", " /RF1 R.BIN",
                                         " /L11",       " /ZZ1",       " /RF1 B.BIN"};
    if (part().eeprom.size != 0)
        commands.insert(commands.end(), {" /PE1 E.BIN", " /CE1 E.BIN", " /RE1 S.BIN"});
    for (const std::string& command : commands) {
        both(command);
        EXPECT_EQ(executed(programmer->instructions, Kind::write),
                  executed(lines->instructions, Kind::write))
            << command << ": each byte written once";
        EXPECT_EQ(executed(programmer->instructions, Kind::read_page),
                  executed(lines->instructions, Kind::read_page))
            << command << ": read a page at a time as on the lines";
    }
    EXPECT_EQ(programmer->platform.files["R.BIN"], pattern(flash, 7));
}

TEST_P(AsTheFirmware, AStuckByteFailsThereAndNothingAfterItIsWritten) {
    sim::ChipConfig config = test::bench_config();
    config.stuck = 0x0123;
    make(config);
    put("P.BIN", pattern(1024));
    EXPECT_EQ(both(" /PF1 P.BIN"), 5);
    EXPECT_EQ(reads_of(programmer->instructions, 0x0123), 79);
}

// The bytes a write still running leaves unread are polled on the programmer: nothing changes
// for the user.
TEST_P(AsTheFirmware, AWriteStillRunningIsPolledOnTheProgrammer) {
    sim::ChipConfig slow = test::bench_config();
    slow.write_us = 2000;
    make(slow);
    put("P.BIN", pattern(600, 3));
    EXPECT_EQ(both(" /PF1 P.BIN"), 0);
}

INSTANTIATE_TEST_SUITE_P(Parts, AsTheFirmware,
                         ::testing::Values(FirmwareCase{"AT89S8252", 1},
                                           FirmwareCase{"AT89S8252", 64},
                                           FirmwareCase{"AT89S51", 8}, FirmwareCase{"AT89S52", 1},
                                           FirmwareCase{"AT89S52", 64}),
                         firmware_case_name);

// What the programmer is asked for, in order, for an erase and a lock level: programming mode
// with the part's device code, the enable and the signature, the erase held for its time and a
// tenth once its answer is in, each lock bit and its cycle, RESET let go.
TEST(ProgrammerCalls, EraseAndLockWaitOnceTheirAnswerIsIn) {
    test::ProgrammerBench bench(sim::ChipMemory::blank(test::model("AT89S52")), 8);
    bench.platform.part = &test::part("AT89S52");
    const std::vector<std::string> entered = {
        "enter E1 8192",    "send AC 53 00 00", "answer",
        "send 28 00 00 00", "answer",           "send 28 01 00 00",
        "answer",           "send 28 02 00 00", "answer"};
    auto with = [&](std::vector<std::string> rest) {
        std::vector<std::string> all = entered;
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    EXPECT_EQ(bench.run(" /ZZ1").exit_code, 0);
    EXPECT_EQ(bench.programmer.calls, with({"send AC 80 00 00", "answer", "wait 550000", "leave"}));
    bench.programmer.calls.clear();
    EXPECT_EQ(bench.run(" /L21").exit_code, 0);
    EXPECT_EQ(bench.programmer.calls, with({"send AC E1 00 00", "answer", "wait 447",
                                            "send AC E2 00 00", "answer", "wait 447", "leave"}));
    EXPECT_EQ(bench.settled_memory().lock, 0x3F);
}

}  // namespace
}  // namespace kelpor
