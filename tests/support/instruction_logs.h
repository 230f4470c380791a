// The instructions of a log as the simulated chip's log= and the host's --log write them (one
// line each after a header of "#" lines: the time, the bytes, what they ask for, the outcome):
// the bytes of each line, so that two logs of one run can be held to each other.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace kelpor::test {

inline std::vector<std::vector<std::uint8_t>> logged_instructions(const std::string& log) {
    std::vector<std::vector<std::uint8_t>> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.front() == '#') continue;
        std::istringstream words(line);
        std::string word;
        words >> word;  // the time
        std::vector<std::uint8_t> bytes;
        while (words >> word && word.size() == 2 && std::isxdigit(word[0]) &&
               std::isxdigit(word[1]))
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
        lines.push_back(bytes);
    }
    return lines;
}

// Every byte of the log's instructions in the order they went: the same for two logs of one
// run, whichever frames each gave the bytes (the AT89S8252 takes the probe's six bytes as two
// instructions of three).
inline std::vector<std::uint8_t> logged_bytes(const std::string& log) {
    std::vector<std::uint8_t> all;
    for (const auto& line : logged_instructions(log))
        all.insert(all.end(), line.begin(), line.end());
    return all;
}

}  // namespace kelpor::test
