// The fixture of the real executable's tests where a user's surroundings go wrong: kelpor run in
// a directory of the test's own, and what its chip files hold.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher.h"
#include "state_layout.h"
#include "temp_dir.h"

namespace kelpor::test {

class HostFaults : public ::testing::Test {
  protected:
    // kelpor --cp437 WORDS in the test's directory; the words name the devices.
    Launcher in_dir() const { return {.setup = {.cwd = dir.root()}}; }
    ProcessResult kelpor(const std::vector<std::string>& words) {
        return in_dir().run_words(words);
    }
    ProcessResult kelpor(const std::string& command) { return in_dir().run(command); }

    std::vector<std::uint8_t> code_of(const std::string& chip) const {
        const auto state = read_bytes(dir.path(chip));
        if (state.size() < kStateCodeAt + 8192) return {};
        return {state.begin() + kStateCodeAt, state.begin() + kStateCodeAt + 8192};
    }
    ino_t inode(const std::string& name) const {
        struct stat st {};
        EXPECT_EQ(::lstat(dir.path(name).c_str(), &st), 0) << name;
        return st.st_ino;
    }
    std::vector<std::uint8_t> flash_with(const std::vector<std::uint8_t>& image) const {
        std::vector<std::uint8_t> code(8192, 0xFF);
        std::copy(image.begin(), image.end(), code.begin());
        return code;
    }

    TempDir dir;
};

}  // namespace kelpor::test
