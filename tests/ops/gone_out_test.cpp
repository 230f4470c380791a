// A run that the platform ends from outside the program (a signal, a device that fails:
// TestPlatform::end_run) while its operation had sent the chip what changes it: one note names
// what had gone out and what the chip may be left with, on the port's lines and through a
// programmer of whole instructions alike. A run that ends before anything went out notes none.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chip_bench.h"
#include "images.h"
#include "named_parts.h"
#include "programmer_bench.h"

namespace kelpor {
namespace {

using Kind = sim::Instruction::Kind;

constexpr std::uint8_t kSigint = 128 + SIGINT;

const std::string kErasedInPart =
    "the chip erase had gone out to the chip before the run ended, and RESET fell before its 500 "
    "ms were over: the chip may be erased in part";
const std::string kTwoLockBits =
    "LB1 and LB2 had gone out to the chip before the run ended: they may be programmed (/ZZ1 "
    "clears them)";

// The notes that say what had gone out: every note but the erase's before programming.
std::vector<std::string> gone_out_notes(const std::vector<std::string>& notes) {
    std::vector<std::string> kept;
    std::copy_if(notes.begin(), notes.end(), std::back_inserter(kept), [](const std::string& n) {
        return n.find("is erased first") == std::string::npos;
    });
    return kept;
}

std::vector<std::string> noted(const std::string& note) {
    return note.empty() ? std::vector<std::string>{} : std::vector<std::string>{note};
}

// On the lines: the run ends at the first data-register write once the chip has decoded the
// `nth` instruction of `kind`.
struct OnTheLines {
    const char* part;
    const char* command;
    Kind kind;
    int nth;
    std::string note;
};

TEST(GoneOut, OnTheLinesTheNoteNamesWhatTheChipTook) {
    const OnTheLines kCases[] = {
        {"AT89S52", " /ZZ1", Kind::erase, 1, kErasedInPart},
        {"AT89S52", " /L31", Kind::lock_bits, 2, kTwoLockBits},
        {"AT89S8252", " /PF1 P.BIN", Kind::write, 4,
         "the write of 0003h had gone out to the chip before the run ended: that byte may be "
         "programmed"},
        {"AT89S52", " /PF1 P.BIN", Kind::write, 4,
         "the chip was erased, and the write of 0003h had gone out to the chip before the run "
         "ended: that byte may be programmed"},
        {"AT89S52", " /L31", Kind::enable, 1, ""},
    };
    for (const OnTheLines& c : kCases) {
        const std::string what = std::string(c.part) + c.command;
        test::ChipBench bench(test::bench_config(), sim::ChipMemory::blank(test::model(c.part)));
        bench.platform.part = &test::part(c.part);
        bench.platform.files["P.BIN"] = test::pattern(16);
        const auto sink = bench.platform.data_sink;
        bench.platform.data_sink = [&, sink](std::uint8_t v) {
            const auto decoded = std::count_if(
                bench.instructions.begin(), bench.instructions.end(),
                [&](const sim::Instruction& i) { return i.kind == c.kind && i.executed; });
            if (decoded >= c.nth) bench.platform.end_run(kSigint);
            sink(v);
        };
        EXPECT_EQ(bench.run(c.command).exit_code, kSigint) << what;
        EXPECT_EQ(gone_out_notes(bench.platform.notes), noted(c.note)) << what;
    }
}

// Through a programmer: the run ends as the call after the `nth` that begins with `call` begins.
struct ThroughAProgrammer {
    const char* part;
    const char* command;
    std::size_t depth;
    bool firmware;
    const char* call;
    int nth;
    std::string note;
};

TEST(GoneOut, ThroughAProgrammerTheNoteNamesWhatWentToIt) {
    const ThroughAProgrammer kCases[] = {
        {"AT89S52", " /ZZ1", 8, false, "send AC 80", 1, kErasedInPart},
        {"AT89S51", " /L31", 8, false, "send AC E2", 1, kTwoLockBits},
        {"AT89S52", " /PF1 P.BIN", 1, false, "send 40 00 03", 1,
         "the chip was erased, and the write of 0003h had gone out to the chip before the run "
         "ended: that byte may be programmed"},
        {"AT89S52", " /PF1 P.BIN", 8, false, "send 40 00 07", 1,
         "the chip was erased, and the writes of 0003h to 0007h had gone out to the chip before "
         "the run ended: those bytes may be programmed"},
        {"AT89S52", " /PF1 P.BIN", 8, true, "check 40 00 07", 1,
         "the chip was erased, and the writes of 0000h to 0007h had gone out to the chip before "
         "the run ended: those bytes may be programmed"},
        {"AT89S52", " /L31", 8, false, "enter", 1, ""},
    };
    for (const ThroughAProgrammer& c : kCases) {
        const std::string what = std::string(c.part) + c.command + " at " +
                                 std::to_string(c.depth) + (c.firmware ? " as the firmware" : "");
        test::ProgrammerBench bench(sim::ChipMemory::blank(test::model(c.part)), c.depth);
        if (c.firmware) bench.programmer.take_as_the_firmware();
        bench.platform.part = &test::part(c.part);
        bench.platform.files["P.BIN"] = test::pattern(16);
        int seen = 0;
        bool ending = false;
        bench.programmer.before_call = [&](const std::string& call) {
            if (ending) bench.platform.end_run(kSigint);
            ending = call.starts_with(c.call) && ++seen == c.nth;
        };
        EXPECT_EQ(bench.run(c.command).exit_code, kSigint) << what;
        EXPECT_EQ(gone_out_notes(bench.platform.notes), noted(c.note)) << what;
    }
}

// A run that ends with its verdict says nothing more, whatever it sent.
TEST(GoneOut, ARunThatEndsWithItsVerdictNotesNothing) {
    for (const char* command : {" /ZZ1", " /L31", " /PF1 P.BIN"}) {
        test::ChipBench bench(test::bench_config(), sim::ChipMemory::blank(test::model("AT89S52")));
        bench.platform.part = &test::part("AT89S52");
        bench.platform.files["P.BIN"] = test::pattern(16);
        EXPECT_EQ(bench.run(command).exit_code, 0) << command;
        EXPECT_EQ(gone_out_notes(bench.platform.notes), std::vector<std::string>{}) << command;
    }
}

}  // namespace
}  // namespace kelpor
