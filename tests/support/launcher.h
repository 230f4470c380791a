// The real kelpor as the end-to-end tests run it: `kelpor --cp437 [--lpt1=DEVICE] WORDS...`,
// with the console's bytes unchanged so that they compare with the catalogue, in the directory
// and with the environment of `setup`. One launcher stands for one way of running the
// program; a fixture keeps its own and gives it the commands.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "process.h"

namespace kelpor::test {

// A file name as kelpor folds it, and so shows it on the header line: a to z in upper case.
inline std::string folded(std::string name) {
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
}

struct Launcher {
    std::string device{};  // --lpt1=DEVICE; empty: no --lpt1 (the default mapping, or one in
                           // the words)
    ChildSetup setup{};
    std::string program = KELPOR_BINARY;

    // The arguments of `command`, split into words as words_of splits it: "/PF1 IMG.BIN" with
    // the device sim gives {"--cp437", "--lpt1=sim", "/PF1", "IMG.BIN"}.
    std::vector<std::string> args(std::string_view command) const {
        return args_of(words_of(command));
    }
    // The arguments of `words` as they are, for a word that holds a blank or a control byte.
    std::vector<std::string> args_of(const std::vector<std::string>& words) const {
        std::vector<std::string> all{"--cp437"};
        if (!device.empty()) all.push_back("--lpt1=" + device);
        all.insert(all.end(), words.begin(), words.end());
        return all;
    }

    ProcessResult run(std::string_view command) const {
        return run_process(program, args(command), setup);
    }
    ProcessResult run_words(const std::vector<std::string>& words) const {
        return run_process(program, args_of(words), setup);
    }
    // Started in the background, for a test that acts while it runs.
    StartedProcess start(std::string_view command) const {
        return StartedProcess(program, args(command), setup);
    }
};

}  // namespace kelpor::test
