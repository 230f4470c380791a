// The instruction log of real runs of the program, and the chip's output files that cannot be
// created: the port is then absent, and stderr says why.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "run/messages.h"
#include "traced_run.h"

namespace kelpor::test {
namespace {

// The log's lines without the header, each without its time column.
std::vector<std::string> without_times(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream text(log);
    for (std::string line; std::getline(text, line);)
        if (!line.starts_with("#")) lines.push_back(line.substr(10));
    return lines;
}

// On a chip with LB1 programmed, the first write is ignored and the read-back finds FFh: the
// program gives up on that byte, and the log shows why. Before its own enable the chip was sent
// the probe for an AT89S51 or AT89S52: to it an enable and a frame of zeros.
TEST_F(TracedRun, LogShowsWhyProgrammingALockedChipFails) {
    ASSERT_EQ(kelpor("write-us=20", "/L11").exit_code, 0);
    write_bytes(dir.path("x.bin"), {0x12, 0x34});
    const auto run = kelpor("write-us=20,log=p.log", "/PF1 x.bin");
    EXPECT_EQ(run.exit_code, 5) << run.out << run.err;
    const auto lines = without_times(dir.contents("p.log"));
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "  AC 53 00  programming enable           executed");
    EXPECT_EQ(lines[1],
              "  00 00 00  unknown                      ignored: not an instruction of "
              "the chip");
    EXPECT_EQ(lines[2], "  AC 53 00  programming enable           executed");
    EXPECT_EQ(lines[3],
              "  02 00 12  write code 0000h = 12h       ignored: lock bit 1 is programmed");
    for (std::size_t i = 4; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], "  01 00 FF  read code 0000h              executed, answered FFh") << i;
}

TEST_F(TracedRun, UncreatableOutputIsAnAbsentPort) {
    for (const char* option : {"vcd=", "log="}) {
        const std::string path = "missing/out";
        const auto run = kelpor(option + path, "/ZZ1");
        EXPECT_EQ(run.exit_code, 8) << option;
        EXPECT_EQ(run.out, std::string(msg_port_not_available) + std::string(msg_help_screen))
            << option;
        EXPECT_NE(run.err.find(path), std::string::npos) << option << ": " << run.err;
    }
}

}  // namespace
}  // namespace kelpor::test
