// --identify through the whole program on the chip bench: what each chip in the socket is said
// to be, whatever part the run was told of, on the port's lines and through a programmer of
// whole instructions; its lock bits where the part reads them; and nothing erased or written.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chip_bench.h"
#include "named_parts.h"
#include "programmer_bench.h"
#include "run/exit_codes.h"

namespace kelpor {
namespace {

using Kind = sim::Instruction::Kind;

// What only asks: the enables, the probe's frame of zeros, the signature and lock reads.
bool only_asks(const std::vector<sim::Instruction>& seen) {
    for (const sim::Instruction& i : seen)
        if (i.executed && i.kind != Kind::enable && i.kind != Kind::read_signature &&
            i.kind != Kind::read_lock_bits)
            return false;
    return true;
}

struct Case {
    const char* name;
    const char* socket;  // the simulated chip's part; nullptr: an empty socket
    const char* told;    // the part the run is told of
    const char* locked;  // a command run first, or nullptr
    int exit_code;
    std::string line;
};

const std::string kNone =
    "LPT1: no AT89S51 or AT89S52 answered the programming enable. What is left is an AT89S8252 "
    "(it has no signature to read) or an empty socket; a compare (/CF1 FILE) with an image "
    "known to be in the chip tells which";

const Case kCases[] = {
    {"BlankAt89s52", "AT89S52", "AT89S8252", nullptr, kExitOk,
     "LPT1: an AT89S52, signature 1E 52 06; lock bits: none programmed"},
    {"At89s51ToldAt89s52", "AT89S51", "AT89S52", nullptr, kExitOk,
     "LPT1: an AT89S51, signature 1E 51 06; lock bits: none programmed"},
    {"At89s52Locked", "AT89S52", "AT89S52", " /L21", kExitOk,
     "LPT1: an AT89S52, signature 1E 52 06; lock bits: LB1 and LB2 programmed"},
    {"At89s51AllLocked", "AT89S51", "AT89S51", " /L31", kExitOk,
     "LPT1: an AT89S51, signature 1E 51 06; lock bits: LB1, LB2 and LB3 programmed"},
    {"At89s8252", "AT89S8252", "AT89S8252", nullptr, kExitNoAnswer, kNone},
    {"At89s8252ToldAt89s52", "AT89S8252", "AT89S52", nullptr, kExitNoAnswer, kNone},
    {"EmptySocket", nullptr, "AT89S8252", nullptr, kExitNoAnswer, kNone},
};

class Identify : public ::testing::TestWithParam<Case> {};

TEST_P(Identify, SaysWhatIsInTheSocketAndChangesNothing) {
    const Case& c = GetParam();
    const sim::PartModel& socket = test::model(c.socket ? c.socket : "AT89S8252");
    test::ChipBench bench(test::bench_config(), sim::ChipMemory::blank(socket));
    bench.platform.part = &test::part(c.told);
    if (c.locked) {
        ASSERT_EQ(bench.run(c.locked).exit_code, 0);
    }
    if (!c.socket) {
        bench.platform.data_sink = nullptr;
        bench.platform.status_source = [] { return std::uint8_t{0xFF}; };
    }
    const sim::ChipMemory before = bench.settled_memory();
    bench.instructions.clear();
    bench.platform.console.clear();
    bench.platform.identify = 0;
    EXPECT_EQ(bench.run("").exit_code, c.exit_code);
    EXPECT_EQ(bench.platform.told, std::vector<std::string>{c.line});
    EXPECT_EQ(bench.platform.console, "");
    EXPECT_TRUE(only_asks(bench.instructions));
    EXPECT_EQ(bench.settled_memory(), before);
    EXPECT_FALSE(bench.chip.pins().reset) << "RESET let go";
    if (c.exit_code == kExitNoAnswer) {
        ASSERT_EQ(bench.platform.notes.size(), 1u);
        EXPECT_TRUE(bench.platform.notes[0].starts_with("no chip seems to answer on LPT1"))
            << bench.platform.notes[0];
        EXPECT_NE(bench.platform.notes[0].find("the default timing is too fast"), std::string::npos)
            << "a slow crystal named: " << bench.platform.notes[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Sockets, Identify, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

// Through a programmer that takes only four-byte instructions (the stock sketch), told of an
// AT89S52: the same answer, in whole instructions.
TEST(IdentifyThroughAProgrammer, FindsThePartInWholeInstructions) {
    test::ProgrammerBench bench(sim::ChipMemory::blank(test::model("AT89S51")), 8);
    bench.platform.part = &test::part("AT89S52");
    bench.platform.identify = 0;
    EXPECT_EQ(bench.run("").exit_code, kExitOk);
    EXPECT_EQ(bench.platform.told,
              std::vector<std::string>{
                  "LPT1: an AT89S51, signature 1E 51 06; lock bits: none programmed"});
    EXPECT_EQ(bench.programmer.misuses, std::vector<std::string>{});
    EXPECT_FALSE(bench.programmer.in_programming_mode());
}

}  // namespace
}  // namespace kelpor
