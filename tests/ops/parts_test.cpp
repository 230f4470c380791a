// The AT89S51 and AT89S52 through the whole program, each on its own simulated chip and named
// to the program as the chip in the socket: every operation prints what the same command
// prints for the AT89S8252, and leaves the chip as it says. A chip that is not the part named
// is left as it was, the run ending with exit code 11.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chip_bench.h"
#include "console_text.h"
#include "named_parts.h"
#include "parts/part.h"
#include "programmer_bench.h"
#include "run/exit_codes.h"
#include "run/messages.h"

namespace kelpor {
namespace {

using Kind = sim::Instruction::Kind;
using test::pattern;

struct PartCase {
    const parts::Part* part;
    const sim::PartModel* socket;  // the same part, as the simulated chip knows it
};

const PartCase kS5x[] = {
    {&test::part("AT89S51"), &test::model("AT89S51")},
    {&test::part("AT89S52"), &test::model("AT89S52")},
};

void PrintTo(const PartCase& c, std::ostream* os) { *os << c.part->name; }
std::string name_of(const ::testing::TestParamInfo<PartCase>& info) {
    return std::string(info.param.part->name);
}

// A chip in the socket, and the part the program is told it is.
std::unique_ptr<test::ChipBench> bench_for(const parts::Part& named, sim::ChipMemory memory,
                                           sim::ChipConfig config = test::bench_config()) {
    auto bench = std::make_unique<test::ChipBench>(config, std::move(memory));
    bench->platform.part = &named;
    return bench;
}

// The part's code flash holding `code` from address 0, the rest FFh.
sim::ChipMemory holding(const sim::PartModel* part, const std::vector<std::uint8_t>& code) {
    sim::ChipMemory m = sim::ChipMemory::blank(*part);
    std::copy(code.begin(), code.end(), m.code.begin());
    return m;
}

int count_of(const std::vector<sim::Instruction>& seen, Kind kind) {
    int n = 0;
    for (const sim::Instruction& i : seen)
        if (i.kind == kind) ++n;
    return n;
}

// Every instruction the program sent was one the chip took.
void expect_all_executed(const std::vector<sim::Instruction>& seen, const std::string& command) {
    for (const sim::Instruction& i : seen)
        EXPECT_TRUE(i.executed) << command << ": instruction " << static_cast<int>(i.kind)
                                << " refused (" << static_cast<int>(i.refusal) << ")";
}

class OtherPart : public ::testing::TestWithParam<PartCase> {
  protected:
    const parts::Part& part() const { return *GetParam().part; }
    std::size_t flash() const { return part().flash.size; }
    std::string erase_note() const {
        return "the " + std::string(part().name) +
               " is erased first (500 ms): its flash cannot rewrite a byte without an erase";
    }
};

// Program, compare and read one chip in turn, as the AT89S8252 beside it. The image holds FFh
// at 0042h, which the erase leaves as it is: one write fewer, its read-back still made.
TEST_P(OtherPart, ProgramCompareAndReadPrintWhatTheAt89s8252Prints) {
    const auto image = pattern(300);
    ASSERT_EQ(image[0x42], 0xFF);
    auto bench = bench_for(part(), holding(GetParam().socket, pattern(flash(), 3)));
    test::ChipBench at89s8252;
    for (test::ChipBench* b : {bench.get(), &at89s8252}) b->platform.files["P.BIN"] = image;

    struct Step {
        std::string command;
        std::vector<std::string> notes;
    };
    const Step kSteps[] = {
        {" /PF1 P.BIN", {erase_note()}},
        {" /CF1 P.BIN", {}},
        {" /RF1 R.BIN", {}},
    };
    for (const Step& step : kSteps) {
        bench->instructions.clear();
        bench->platform.notes.clear();
        bench->platform.console.clear();
        at89s8252.platform.console.clear();
        EXPECT_EQ(bench->run(step.command).exit_code, 0) << step.command;
        EXPECT_EQ(at89s8252.run(step.command).exit_code, 0) << step.command;
        EXPECT_EQ(bench->platform.notes, step.notes) << step.command;
        expect_all_executed(bench->instructions, step.command);
        if (step.command.starts_with(" /RF")) {
            EXPECT_EQ(count_of(bench->instructions, Kind::read_page), flash() / 256);
            EXPECT_EQ(count_of(bench->instructions, Kind::read), 0);
        }
        if (step.command.starts_with(" /RF") && flash() != test::part("AT89S8252").flash.size)
            continue;
        EXPECT_EQ(bench->platform.console, at89s8252.platform.console) << step.command;
        if (step.command.starts_with(" /PF")) {
            EXPECT_EQ(count_of(bench->instructions, Kind::erase), 1);
            EXPECT_EQ(count_of(bench->instructions, Kind::write), 299) << "0042h left as erased";
            EXPECT_GE(count_of(bench->instructions, Kind::read), 300) << "each byte read back";
            EXPECT_EQ(count_of(bench->instructions, Kind::read_page), 0);
        }
    }
    auto read = image;
    read.resize(flash(), 0xFF);
    EXPECT_EQ(bench->platform.files["R.BIN"], read);
    const std::size_t blocks = flash() / 256;
    EXPECT_EQ(bench->platform.console,
              test::header("R.BIN", msg_dir_read, 'F') + std::string(blocks, '-') + "\r" +
                  std::string(blocks, '*') + "\r" + std::string(msg_operation_completed) +
                  test::crc_line(read));
    EXPECT_EQ(bench->settled_memory(), holding(GetParam().socket, image));
    EXPECT_EQ(bench->platform.last_data_write, 0x00) << "released";
}

// A read and a compare take the flash a page at a time, each page whole, and only the pages up
// to the image's end or its first difference: the console, the first difference and the exit
// code are the AT89S8252's, which reads a byte at a time.
TEST_P(OtherPart, ReadAndCompareTakeTheirPagesWhole) {
    struct PageCase {
        const char* command;
        std::size_t image;  // bytes of P.BIN, the chip's own
        int differs_at;     // where P.BIN differs from the chip; -1: nowhere
        int exit_code;
        std::size_t pages;  // read, from 0000h on; 0: every page of the flash
    };
    const std::size_t whole = flash();
    const PageCase kCases[] = {
        {" /RF1 R.BIN", 0, -1, 0, 0},          {" /CF1 P.BIN", 1, -1, 0, 1},
        {" /CF1 P.BIN", 256, -1, 0, 1},        {" /CF1 P.BIN", 257, -1, 0, 2},
        {" /CF1 P.BIN", 300, 0x123, 6, 2},     {" /CF1 P.BIN", whole, 0x100, 6, 2},
        {" /CF1 P.BIN", whole, 0x0FFF, 6, 16}, {" /CF1 P.BIN", whole, -1, 0, 0},
    };
    const auto code = pattern(test::part("AT89S8252").flash.size, 3);
    sim::ChipMemory at89s8252_chip;
    std::copy(code.begin(), code.end(), at89s8252_chip.code.begin());
    for (const PageCase& c : kCases) {
        const std::string what = std::string(c.command) + " of " + std::to_string(c.image);
        auto bench = bench_for(part(), holding(GetParam().socket, pattern(flash(), 3)));
        test::ChipBench at89s8252(test::bench_config(), at89s8252_chip);
        auto image = pattern(c.image, 3);
        if (c.differs_at >= 0) image[static_cast<std::size_t>(c.differs_at)] ^= 0xFF;
        for (test::ChipBench* b : {bench.get(), &at89s8252}) b->platform.files["P.BIN"] = image;
        EXPECT_EQ(bench->run(c.command).exit_code, c.exit_code) << what;
        std::vector<std::uint16_t> pages, expected;
        for (const sim::Instruction& i : bench->instructions)
            if (i.kind == Kind::read_page && i.executed) pages.push_back(i.address);
        for (std::size_t p = 0; p < (c.pages == 0 ? whole / 256 : c.pages); ++p)
            expected.push_back(static_cast<std::uint16_t>(p * 256));
        EXPECT_EQ(pages, expected) << what;
        EXPECT_EQ(count_of(bench->instructions, Kind::read), 0) << what;
        if (std::string_view(c.command).starts_with(" /RF")) {
            EXPECT_EQ(bench->platform.files["R.BIN"], pattern(flash(), 3)) << what;
            continue;
        }
        EXPECT_EQ(at89s8252.run(c.command).exit_code, c.exit_code) << what;
        EXPECT_EQ(bench->platform.console, at89s8252.platform.console) << what;
    }
}

// The erase before programming also clears the lock bits: a locked chip takes a new image.
TEST_P(OtherPart, LockedChipIsProgrammedAfterItsErase) {
    sim::ChipMemory locked = holding(GetParam().socket, pattern(flash(), 5));
    locked.lock = 0x1F;
    auto bench = bench_for(part(), locked);
    const auto image = pattern(flash(), 11);
    bench->platform.files["P.BIN"] = image;
    EXPECT_EQ(bench->run(" /PF1 P.BIN").exit_code, 0);
    EXPECT_EQ(bench->settled_memory(), holding(GetParam().socket, image));
}

// A byte that does not take its value fails as on the AT89S8252: 79 read-backs, its address.
TEST_P(OtherPart, StuckByteFailsWithTheSameBudgetAndConsole) {
    sim::ChipConfig config = test::bench_config();
    config.stuck = 0x0123;
    auto bench = bench_for(part(), sim::ChipMemory::blank(*GetParam().socket), config);
    test::ChipBench at89s8252(config);
    for (test::ChipBench* b : {bench.get(), &at89s8252}) {
        b->platform.files["P.BIN"] = pattern(1024);
        EXPECT_EQ(b->run(" /PF1 P.BIN").exit_code, 5);
    }
    EXPECT_EQ(bench->platform.console, at89s8252.platform.console);
    int read_backs = 0;
    for (const sim::Instruction& i : bench->instructions)
        if (i.kind == Kind::read && i.address == 0x0123) ++read_backs;
    EXPECT_EQ(read_backs, 79);
}

// RESET stays high until the erase is done, on either build's calibration: the chip ends blank.
TEST_P(OtherPart, EraseHoldsResetUntilItIsDone) {
    for (const std::uint16_t cal_target : {kelpor::kCalTarget, kelpor::kSlowCalTarget}) {
        sim::ChipMemory programmed = holding(GetParam().socket, pattern(flash()));
        programmed.lock = 0x3F;
        auto bench = bench_for(part(), programmed);
        test::ChipBench at89s8252;
        EXPECT_EQ(bench->run(" /ZZ1", cal_target).exit_code, 0);
        EXPECT_EQ(at89s8252.run(" /ZZ1", cal_target).exit_code, 0);
        EXPECT_EQ(bench->platform.console, at89s8252.platform.console);
        EXPECT_EQ(bench->platform.notes, std::vector<std::string>{});
        expect_all_executed(bench->instructions, "/ZZ1");
        EXPECT_EQ(bench->chip.memory(), sim::ChipMemory::blank(*GetParam().socket))
            << "erased before RESET fell, at " << cal_target;
    }
}

// LB1; LB1 then LB2; LB1, LB2 then LB3: the chip takes them only in that order.
TEST_P(OtherPart, LockLevelsProgramTheirBitsInOrder) {
    const std::pair<char, std::uint8_t> kLevels[] = {{'1', 0x7F}, {'2', 0x3F}, {'3', 0x1F}};
    for (const auto& [level, stored] : kLevels) {
        const std::string command = std::string(" /L") + level + "1";
        auto bench = bench_for(part(), sim::ChipMemory::blank(*GetParam().socket));
        test::ChipBench at89s8252;
        EXPECT_EQ(bench->run(command).exit_code, 0);
        at89s8252.run(command);
        EXPECT_EQ(bench->platform.console, at89s8252.platform.console) << command;
        expect_all_executed(bench->instructions, command);
        EXPECT_EQ(count_of(bench->instructions, Kind::lock_bits), level - '0') << command;
        EXPECT_EQ(bench->settled_memory().lock, stored) << command;
    }
}

// Refused before the chip is touched: not one port access, no file made.
TEST_P(OtherPart, EepromCommandsAreRefused) {
    for (const char* command : {" /PE1 P.BIN", " /RE1 R.BIN", " /CE1 P.BIN"}) {
        auto bench = bench_for(part(), sim::ChipMemory::blank(*GetParam().socket));
        bench->platform.log_ports = true;
        bench->platform.files["P.BIN"] = pattern(10);
        EXPECT_EQ(bench->run(command).exit_code, 7) << command;
        EXPECT_EQ(bench->platform.console, std::string(msg_help_screen)) << command;
        EXPECT_EQ(
            bench->platform.notes,
            std::vector<std::string>{"the " + std::string(part().name) + " has no data EEPROM"})
            << command;
        EXPECT_TRUE(bench->platform.port_log.empty()) << command;
        EXPECT_FALSE(bench->platform.files.contains("R.BIN")) << command;
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, OtherPart, ::testing::ValuesIn(kS5x), name_of);

// --chip=auto: the part in the socket is found before the command runs, and the run is then the
// one the part named would make: the same console, exit code, chip and files, with one note
// more, first, of what was found. Without an answer, the AT89S8252 is assumed.
TEST(FindChipPart, EachSocketRunsAsIfItWereNamed) {
    struct Socket {
        const char* what;
        const sim::PartModel* part;
        bool nochip;
        const parts::Part* named;
        std::string found;
    };
    const std::string kAssumed =
        "--chip=auto: no AT89S51 or AT89S52 answered the programming enable; an AT89S8252 is "
        "assumed (it has no signature to read)";
    const Socket kSockets[] = {
        {"AT89S51", &test::model("AT89S51"), false, &test::part("AT89S51"),
         "--chip=auto: an AT89S51 answered (signature 1E 51 06)"},
        {"AT89S52", &test::model("AT89S52"), false, &test::part("AT89S52"),
         "--chip=auto: an AT89S52 answered (signature 1E 52 06)"},
        {"AT89S8252", &test::model("AT89S8252"), false, &test::part("AT89S8252"), kAssumed},
        {"no chip", &test::model("AT89S8252"), true, &test::part("AT89S8252"), kAssumed},
    };
    for (const Socket& socket : kSockets) {
        sim::ChipConfig config = test::bench_config();
        config.nochip = socket.nochip;
        auto found =
            bench_for(test::part("AT89S8252"), sim::ChipMemory::blank(*socket.part), config);
        found->platform.find_part = true;
        auto named = bench_for(*socket.named, sim::ChipMemory::blank(*socket.part), config);
        for (const char* command :
             {" /PF1 P.BIN", " /CF1 P.BIN", " /RF1 R.BIN", " /CF1 R.BIN", " /L21", " /ZZ1"}) {
            SCOPED_TRACE(std::string(socket.what) + command);
            for (test::ChipBench* b : {found.get(), named.get()}) {
                b->platform.files["P.BIN"] = pattern(300);
                b->platform.console.clear();
                b->platform.notes.clear();
            }
            const int code = found->run(command).exit_code;
            EXPECT_EQ(code, named->run(command).exit_code);
            EXPECT_EQ(found->platform.console, named->platform.console);
            std::vector<std::string> notes{socket.found};
            notes.insert(notes.end(), named->platform.notes.begin(), named->platform.notes.end());
            EXPECT_EQ(found->platform.notes, notes);
            EXPECT_EQ(found->platform.files, named->platform.files);
            EXPECT_EQ(found->settled_memory(), named->settled_memory());
            EXPECT_EQ(found->platform.last_data_write, 0x00) << "released";
        }
    }
}

// A data EEPROM command is refused once the part found has none: after the probe, the port
// released, the chip as it was.
TEST(FindChipPart, EepromOfAPartWithoutOneIsRefusedOnceFound) {
    auto bench =
        bench_for(test::part("AT89S8252"), holding(&test::model("AT89S52"), pattern(8192)));
    bench->platform.find_part = true;
    EXPECT_EQ(bench->run(" /RE1 R.BIN").exit_code, 7);
    EXPECT_EQ(bench->platform.console, std::string(msg_help_screen));
    EXPECT_EQ(bench->platform.notes,
              (std::vector<std::string>{"--chip=auto: an AT89S52 answered (signature 1E 52 06)",
                                        "the AT89S52 has no data EEPROM"}));
    EXPECT_FALSE(bench->platform.files.contains("R.BIN"));
    EXPECT_EQ(bench->settled_memory(), holding(&test::model("AT89S52"), pattern(8192)));
    EXPECT_EQ(bench->platform.last_data_write, 0x00) << "released";
}

// To an AT89S8252 the probe for an AT89S51 or AT89S52 is its own programming enable and a frame
// of zeros, which it ignores as no instruction; then comes the program's enable, and the
// operation as before. Nothing else is ever ignored as unknown. The commands run in turn on one
// chip.
TEST(Probe, IsAnEnableAndAFrameOfZerosToTheAt89s8252) {
    test::ChipBench bench;
    bench.platform.files["P.BIN"] = pattern(300);
    for (const char* command :
         {" /PF1 P.BIN", " /PE1 P.BIN", " /CF1 P.BIN", " /RE1 R.BIN", " /L21", " /ZZ1"}) {
        bench.instructions.clear();
        EXPECT_EQ(bench.run(command).exit_code, 0) << command;
        const auto& seen = bench.instructions;
        ASSERT_GE(seen.size(), 4u) << command;
        EXPECT_EQ(seen[0].bytes, (std::vector<std::uint8_t>{0xAC, 0x53, 0x00})) << command;
        EXPECT_TRUE(seen[0].executed) << command;
        EXPECT_EQ(seen[1].bytes, (std::vector<std::uint8_t>{0x00, 0x00, 0x00})) << command;
        EXPECT_EQ(seen[1].kind, Kind::unknown) << command;
        EXPECT_EQ(seen[2].bytes, (std::vector<std::uint8_t>{0xAC, 0x53, 0x00})) << command;
        EXPECT_EQ(count_of(seen, Kind::unknown), 1) << command;
    }
    EXPECT_EQ(bench.platform.notes, std::vector<std::string>{});
    EXPECT_EQ(bench.settled_memory(), sim::ChipMemory::blank());
}

// The chip in the socket against the part named: exit 11 once in programming mode, the console
// line ended where it stood, the chip as it was (nothing erased, written or locked), no file
// made, the port released.
struct WrongPart {
    const char* what;
    const sim::PartModel* socket;
    bool nochip;
    const parts::Part* named;
    std::string note;
};

const WrongPart kWrongParts[] = {
    {"AT89S51 as AT89S52", &test::model("AT89S51"), false, &test::part("AT89S52"),
     "the chip's signature 1E 51 06 is an AT89S51's; give --chip=at89s51"},
    {"AT89S52 as AT89S51", &test::model("AT89S52"), false, &test::part("AT89S51"),
     "the chip's signature 1E 52 06 is an AT89S52's; give --chip=at89s52"},
    {"AT89S8252 as AT89S52", &test::model("AT89S8252"), false, &test::part("AT89S52"),
     "no AT89S52 answered the programming enable (is the chip powered and the cable on LPT1?)" +
         test::slow_crystal_advice("AT89S52")},
    {"no chip as AT89S52", &test::model("AT89S8252"), true, &test::part("AT89S52"),
     "no AT89S52 answered the programming enable (is the chip powered and the cable on LPT1?)" +
         test::slow_crystal_advice("AT89S52")},
    {"AT89S52 as AT89S8252", &test::model("AT89S52"), false, &test::part("AT89S8252"),
     "an AT89S52 answered (signature 1E 52 06); give --chip=at89s52"},
    {"AT89S51 as AT89S8252", &test::model("AT89S51"), false, &test::part("AT89S8252"),
     "an AT89S51 answered (signature 1E 51 06); give --chip=at89s51"},
};

// A chip on a crystal too slow for the SCK phases takes none of its instructions: where the
// symptom fits, the note names the crystals the build's default timing is safe for on the part
// and how to time for a slower one, or that --xtal names another crystal than the chip's; a
// signature that reads all 00h is no chip answering, not another part.
struct SlowCrystal {
    const char* what;
    const parts::Part* part;
    std::uint32_t chip_hz;
    std::uint32_t xtal_hz;  // --xtal; 0: none
    std::uint16_t cal_target;
    const char* command;
    std::uint8_t exit_code;
    std::string note;
};

const std::string kNoS52 =
    "the chip's signature reads 00 00 00, as when no AT89S52 answers (is the chip powered and the "
    "cable on LPT1?)";

const SlowCrystal kSlowCrystals[] = {
    {"AT89S8252 at 4 MHz", &test::part("AT89S8252"), 4'000'000, 0, kCalTarget, " /PF1 P.BIN",
     kExitVerifyFailed, test::first_byte_note("00h")},
    {"AT89S52 at 2 MHz", &test::part("AT89S52"), 2'000'000, 0, kCalTarget, " /CF1 P.BIN",
     kExitWrongPart, kNoS52 + test::slow_crystal_advice("AT89S52")},
    {"AT89S52 at 2 MHz timed for 12 MHz", &test::part("AT89S52"), 2'000'000, 12'000'000, kCalTarget,
     " /CF1 P.BIN", kExitWrongPart,
     "no AT89S52 answered the programming enable (is the chip powered and the cable on LPT1?); "
     "the SCK phases are timed for a 12 MHz crystal (--xtal): check that it is the chip's"},
    {"AT89S51 at 300 kHz on kelpor-slow", &test::part("AT89S51"), 300'000, 0, kSlowCalTarget,
     " /CF1 P.BIN", kExitWrongPart,
     "no AT89S51 answered the programming enable (is the chip powered and the cable on LPT1?); "
     "on a crystal below about 0.41 MHz the default timing is too fast for an AT89S51: give "
     "--xtal=FREQ (the chip's crystal)"},
};

TEST(SlowCrystal, IsNamedWhereTheSymptomFits) {
    for (const SlowCrystal& c : kSlowCrystals) {
        sim::ChipConfig config = test::bench_config();
        config.xtal_hz = c.chip_hz;
        auto bench = bench_for(*c.part, sim::ChipMemory::blank(test::model(c.part->name)), config);
        bench->short_phases_expected = true;
        bench->platform.xtal_hz = c.xtal_hz;
        bench->platform.files["P.BIN"] = pattern(16);
        EXPECT_EQ(bench->run(c.command, c.cal_target).exit_code, c.exit_code) << c.what;
        EXPECT_EQ(bench->platform.notes, std::vector<std::string>{c.note}) << c.what;
        EXPECT_GT(bench->chip.short_phases(), 0u) << c.what;
    }
}

// A programmer of whole instructions clocks the chip on its own: the program's timing and
// --xtal have nothing to do with its phases, and the note says nothing of them.
TEST(SlowCrystal, IsNotNamedThroughAProgrammer) {
    sim::ChipConfig config = test::bench_config();
    config.nochip = true;
    test::ProgrammerBench bench(sim::ChipMemory::blank(test::model("AT89S52")), 1, config);
    bench.platform.part = &test::part("AT89S52");
    bench.platform.files["P.BIN"] = pattern(16);
    EXPECT_EQ(bench.run(" /CF1 P.BIN").exit_code, kExitWrongPart);
    EXPECT_EQ(bench.platform.notes,
              std::vector<std::string>{"no AT89S52 answered the programming enable (is the chip "
                                       "powered and the cable on LPT1?)"});
}

// What each command shows until programming mode, its line then ended.
std::string console_until_programming_mode(std::string_view command, const parts::Part& named) {
    const std::string marks(named.flash.size / 256, '-');
    if (command == " /PF1 P.BIN") return test::header("P.BIN", msg_dir_program, 'F') + "-\r\r\n";
    if (command == " /CF1 P.BIN") return test::header("P.BIN", msg_dir_compare, 'F') + "-\r\r\n";
    if (command == " /RF1 R.BIN")
        return test::header("R.BIN", msg_dir_read, 'F') + marks + "\r\r\n";
    if (command == " /RE1 R.BIN")
        return test::header("R.BIN", msg_dir_read, 'E') + std::string(8, '-') + "\r\r\n";
    if (command == " /ZZ1")
        return std::string(msg_default_file_warning) + std::string(msg_banner) + "0378" +
               std::string(msg_file_label) + "TEMP.BIN" + std::string(msg_erasing) + "\r\n";
    return std::string(msg_default_file_warning) + std::string(msg_banner) + "0378" +
           std::string(msg_programming_lock_bits) +
           std::string(command == " /L11" ? msg_lb1 : msg_lb123) + "\r\n";
}

TEST(WrongPart, LeavesTheChipAsItWasWithExit11) {
    for (const WrongPart& w : kWrongParts) {
        for (const char* command : {" /PF1 P.BIN", " /CF1 P.BIN", " /RF1 R.BIN", " /RE1 R.BIN",
                                    " /ZZ1", " /L11", " /L31"}) {
            // The EEPROM is the AT89S8252's alone: it is refused for the others before the port.
            if (std::string_view(command).starts_with(" /RE") &&
                w.named != &test::part("AT89S8252"))
                continue;
            const sim::ChipMemory before =
                w.socket == &test::model("AT89S8252")
                    ? test::patterned_chip()
                    : holding(w.socket, pattern(w.socket == &test::model("AT89S51") ? 4096 : 8192));
            sim::ChipConfig config = test::bench_config();
            config.nochip = w.nochip;
            auto bench = bench_for(*w.named, before, config);
            bench->platform.files["P.BIN"] = pattern(300);
            EXPECT_EQ(bench->run(command).exit_code, 11) << w.what << command;
            // The note of the erase a program begins with comes before the progress line, and so
            // before the chip answers; still, nothing is erased.
            std::vector<std::string> notes{w.note};
            if (std::string_view(command).starts_with(" /PF") && w.named->erase_before_write)
                notes.insert(notes.begin(), "the " + std::string(w.named->name) +
                                                " is erased first (500 ms): its flash cannot "
                                                "rewrite a byte without an erase");
            EXPECT_EQ(bench->platform.notes, notes) << w.what << command;
            EXPECT_EQ(bench->platform.console, console_until_programming_mode(command, *w.named))
                << w.what << command;
            EXPECT_FALSE(bench->platform.files.contains("R.BIN")) << w.what << command;
            EXPECT_EQ(bench->settled_memory(), before) << w.what << command;
            EXPECT_EQ(bench->platform.last_data_write, 0x00) << w.what << command << ": released";
            for (const sim::Instruction& i : bench->instructions)
                EXPECT_TRUE(i.kind != Kind::erase && i.kind != Kind::write &&
                            i.kind != Kind::lock_bits)
                    << w.what << command;
        }
    }
}

}  // namespace
}  // namespace kelpor
