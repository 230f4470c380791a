// --xtal on the lines: the phases the data sheet gives at the chip's crystal, which the chip on
// that crystal takes (run_process fails the test on a phase too short for it). A test binary of
// its own, run alone: these phases are a tenth above the part's minimum, made of busy-loop
// iterations timed as the run began, and tests coming and going beside it on a loaded machine
// change how fast that loop runs by more than that.
#include <gtest/gtest.h>

#include <string>

#include "images.h"
#include "launcher.h"
#include "temp_dir.h"

namespace kelpor {
namespace {

TEST(DataSheetPhases, ProgramAndCompareOnTheChipsCrystal) {
    test::TempDir dir;
    test::write_bytes(dir.path("IMG.BIN"), test::pattern(300));
    const test::Launcher launcher{.device = "sim:CHIP.SIM,write-us=50,xtal=11.0592MHz",
                                  .setup = {.cwd = dir.root()}};
    for (const char* command : {"/PF1 IMG.BIN", "/CF1 IMG.BIN"}) {
        auto words = test::words_of(command);
        words.insert(words.begin(), "--xtal=11.0592MHz");
        const auto run = launcher.run_words(words);
        EXPECT_EQ(run.exit_code, 0) << command << run.err;
        EXPECT_EQ(run.err, "") << command;
    }
}

}  // namespace
}  // namespace kelpor
