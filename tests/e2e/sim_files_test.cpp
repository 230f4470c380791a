// The real executable and the files a simulated chip writes beside its state: a trace or log
// that could not be kept is refused at open without waiting; one that fails keeps its old
// content; and a chip in use is held through every name of its file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "base/messages.h"
#include "images.h"
#include "process.h"
#include "state_layout.h"
#include "temp_dir.h"

namespace kelpor {
namespace {

std::string absent_port() {
    return std::string(msg_port_not_available) + std::string(msg_help_screen);
}

// A chip file of a blank chip.
std::string blank_chip() {
    std::string state(test::kStateHeader);
    state.resize(test::kStateFileSize, '\xFF');
    return state;
}

// "a read's target" -> "AReadSTarget", for test names.
std::string identifier(const char* what) {
    std::string name;
    bool upper = true;
    for (const char* c = what; *c != '\0'; ++c) {
        if (!std::isalnum(static_cast<unsigned char>(*c))) {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
        upper = false;
    }
    return name;
}

class SimFiles : public ::testing::Test {
  protected:
    // kelpor --cp437 ARGS in the test's directory.
    test::ProcessResult kelpor(const std::vector<std::string>& args) {
        std::vector<std::string> all{"--cp437"};
        all.insert(all.end(), args.begin(), args.end());
        return test::run_process(KELPOR_BINARY, all, dir.root());
    }
    test::TempDir dir;
};

struct Output {
    const char* option;  // "vcd"
    const char* what;    // "the trace"
};

constexpr Output kOutputs[] = {{"vcd", "the trace"}, {"log", "the instruction log"}};

struct RefusedCase {
    const char* what;
    void (*arrange)(const test::TempDir&);  // makes "out"
    const char* why;                        // after "the trace out"
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.what; }

class RefusedOutputs : public SimFiles, public ::testing::WithParamInterface<RefusedCase> {};

// Refused as the chip file would be: an absent port, at once, with nothing made or changed
// (not even the chip's lock file), for root too.
TEST_P(RefusedOutputs, AreAnAbsentPortAtOnce) {
    const RefusedCase& c = GetParam();
    dir.add("c.sim", blank_chip());
    c.arrange(dir);
    for (const Output& output : kOutputs) {
        const auto before = dir.snapshot();
        const std::string device = std::string("sim:c.sim,") + output.option + "=out";
        const auto result = kelpor({"--lpt1=" + device, "/ZZ1"});
        EXPECT_EQ(result.exit_code, 8) << output.option;
        EXPECT_EQ(result.out, absent_port()) << output.option;
        EXPECT_EQ(result.err,
                  "kelpor: LPT1 (" + device + "): " + output.what + " out " + c.why + "\n");
        EXPECT_EQ(dir.snapshot(), before) << output.option;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedOutputs,
    ::testing::Values(RefusedCase{"a FIFO nobody reads",
                                  [](const test::TempDir& d) {
                                      ASSERT_EQ(::mkfifo(d.path("out").c_str(), 0644), 0);
                                  },
                                  "is not a regular file"},
                      RefusedCase{"a link to a device",
                                  [](const test::TempDir& d) {
                                      ASSERT_EQ(::symlink("/dev/null", d.path("out").c_str()), 0);
                                  },
                                  "is not a regular file"},
                      RefusedCase{"a directory", [](const test::TempDir& d) { d.add("out/"); },
                                  "is not a regular file"},
                      RefusedCase{"a read-only file",
                                  [](const test::TempDir& d) {
                                      d.add("out", std::string("old"));
                                      ASSERT_EQ(::chmod(d.path("out").c_str(), 0444), 0);
                                  },
                                  "is read-only"}),
    [](const auto& test) { return identifier(test.param.what); });

// A trace or log that cannot be written in full is not put in place: the old file stays, as
// the run says, and nothing is left beside it. A file size limit stands in for a full disk.
TEST_F(SimFiles, AnOutputThatFailsKeepsItsOldContent) {
    test::write_bytes(dir.path("p.bin"), test::pattern(300));
    dir.add("out", std::string("old\n"));
    const auto before = dir.snapshot();
    for (const Output& output : kOutputs) {
        const auto result = test::run_process(
            "/bin/sh",
            {"-c", "ulimit -f 4; trap '' XFSZ; exec \"$0\" --cp437 \"$1\" /PF1 p.bin",
             KELPOR_BINARY, std::string("--lpt1=sim,write-us=20,") + output.option + "=out"},
            dir.root());
        EXPECT_EQ(result.exit_code, 10) << output.option << ": " << result.err;
        EXPECT_NE(result.out.find(msg_programming_ok), std::string::npos) << result.out;
        EXPECT_EQ(result.err.find("kelpor: cannot write " + std::string(output.what) + " out: "),
                  0u)
            << result.err;
        EXPECT_NE(result.err.find("; it keeps its old content\n"), std::string::npos) << result.err;
        EXPECT_EQ(dir.snapshot(), before) << output.option;
    }
}

// Two names of one chip file (a hard link) are one chip: while a run has it through one name,
// a run through the other is refused, and the file is left to the first.
TEST_F(SimFiles, AChipInUseIsHeldThroughAHardLink) {
    dir.add("a.sim", blank_chip());
    ASSERT_EQ(::link(dir.path("a.sim").c_str(), dir.path("b.sim").c_str()), 0);
    test::write_bytes(dir.path("big.bin"), test::pattern(8192));
    test::StartedProcess first(KELPOR_BINARY, {"--cp437", "--lpt1=sim:a.sim", "/PF1", "big.bin"},
                               dir.root());
    ASSERT_TRUE(first.wait_for_output(msg_banner));  // the chip is had: the program runs
    const auto second = kelpor({"--lpt1=sim:b.sim", "/ZZ1"});
    EXPECT_EQ(second.exit_code, 8);
    EXPECT_EQ(second.out, absent_port());
    EXPECT_EQ(second.err,
              "kelpor: LPT1 (sim:b.sim): the chip file b.sim is in use by another run\n");
    EXPECT_EQ(dir.contents("b.sim"), blank_chip());
    ::kill(first.pid(), SIGINT);
    EXPECT_EQ(first.wait().exit_code, 128 + SIGINT);
}

}  // namespace
}  // namespace kelpor
