// The real program on a simulated chip in a directory of its own, with sim options (a trace,
// an instruction log) added to its chip file "c.sim".
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher.h"
#include "temp_dir.h"

namespace kelpor::test {

class TracedRun : public ::testing::Test {
  protected:
    ProcessResult kelpor(const std::string& options, const std::string& command) {
        return Launcher{.device = "sim:c.sim," + options, .setup = {.cwd = dir.root()}}.run(
            command);
    }

    TempDir dir;
};

}  // namespace kelpor::test
