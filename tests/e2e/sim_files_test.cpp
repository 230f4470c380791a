// The real executable and a simulated chip's files: a chip in use is held through every name
// of its file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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
