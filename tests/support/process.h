// Runs a real executable and collects what it printed and how it ended.
#pragma once

#include <string>
#include <vector>

namespace kelpor::testing {

struct ProcessResult {
    int exit_code = -1;  // 128 + the signal for a process ended by one
    std::string out;
    std::string err;
};

// Runs `program` with `args` in `cwd` (empty: the current directory) and waits for it.
// `extra_env` entries ("NAME=value") are added to the environment.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd = "",
                          const std::vector<std::string>& extra_env = {});

}  // namespace kelpor::testing
