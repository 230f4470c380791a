// What sigrok's SPI decoder reads out of a waveform trace of the simulated chip's pins (a
// vcd=PATH file): the bytes of one annotation class, in order. sigrok-cli must be installed;
// a test fails without it.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "process.h"

namespace kelpor::test {

inline std::string sigrok_cli() {
    std::string path = program_on_path("sigrok-cli");
    if (path.empty()) ADD_FAILURE() << "sigrok-cli is not on PATH (Debian package sigrok-cli)";
    return path.empty() ? "sigrok-cli" : path;
}

// The bytes of "mosi-data" or "miso-data", SPI mode 0. `framing` adds decoder options, such as
// ":cs=RESET:cs_polarity=active-high" for a trace whose SCK moves while RESET is low.
inline std::vector<int> spi_bytes(const std::string& vcd, const std::string& annotation,
                                  const std::string& framing = "") {
    const auto run =
        run_process(sigrok_cli(), {"-I", "vcd", "-i", vcd, "-P",
                                   "spi:clk=SCK:mosi=MOSI:miso=MISO:cpol=0:cpha=0" + framing, "-A",
                                   "spi=" + annotation});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::vector<int> bytes;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const auto colon = line.find(": ");
        if (colon != std::string::npos)
            bytes.push_back(std::stoi(line.substr(colon + 2), nullptr, 16));
    }
    return bytes;
}

}  // namespace kelpor::test
