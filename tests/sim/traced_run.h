// The real program on a simulated chip in a directory of its own, with sim options (a trace,
// an instruction log) added to its chip file "c.sim".
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process.h"
#include "temp_dir.h"

namespace kelpor::test {

class TracedRun : public ::testing::Test {
  protected:
    ProcessResult kelpor(const std::string& options, const std::string& command) {
        std::vector<std::string> args{"--cp437", "--lpt1=sim:c.sim," + options};
        for (std::string& word : words_of(command)) args.push_back(std::move(word));
        return run_process(KELPOR_BINARY, args, dir.root());
    }

    TempDir dir;
};

}  // namespace kelpor::test
