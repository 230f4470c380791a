// The host's --log file: what each kind of instruction and answer writes, and that the file is in
// place only once closed.
#include "host/instruction_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "instruction_logs.h"
#include "named_parts.h"
#include "temp_dir.h"

namespace kelpor {
namespace {

// The lines after the header, each without its time.
std::vector<std::string> entries(const std::string& log) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < log.size()) {
        const std::size_t end = log.find('\n', at);
        const std::string line = log.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with("#")) lines.push_back(line.substr(11));
    }
    return lines;
}

TEST(InstructionLog, WritesEachInstructionWithWhatCameBack) {
    test::TempDir dir;
    const std::string path = dir.path("RUN.LOG");
    host::InstructionLog log(path, test::model("AT89S52"), "LPT1 (arduino:/dev/ttyACM0)");
    const Instruction enable{.bytes = {0xAC, 0x53, 0x00, 0x00}, .length = 4, .clocked_in = 8};
    const Instruction read{.bytes = {0x20, 0x01, 0x23, 0x00}, .length = 4, .clocked_in = 8};
    const Instruction write{.bytes = {0x40, 0x01, 0x23, 0x5A}, .length = 4};
    const Instruction page{.bytes = {0x30, 0x1F}, .length = 2, .page_in = 256};
    const CheckedWrite checked{
        .write = write, .read_back = read, .expected = 0x5A, .read_backs = 79};
    log.sent(enable);
    log.sent(page);
    log.sent(checked);
    log.sent(checked);
    log.sent(read);
    log.answered({.byte = 0x69}, {});
    const std::vector<std::uint8_t> bytes(256, 0xC3);
    log.answered({.byte = 0xC3}, bytes);
    log.answered({.byte = 0x5A}, {});
    log.answered({.byte = 0x7F, .matched = false}, {});
    EXPECT_FALSE(std::filesystem::exists(path)) << "in place only once closed";
    log.close();
    const std::string text = dir.contents("RUN.LOG");
    EXPECT_TRUE(text.starts_with(
        "# KELPOR: every instruction sent on LPT1 (arduino:/dev/ttyACM0), for the AT89S52.\n"));
    const std::vector<std::string> lines = entries(text);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], " AC 53 00 69  programming enable           answered 69h");
    EXPECT_TRUE(lines[1].starts_with(" 30 1F C3 C3")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with("  read code page 1F00h         answered the page")) << lines[1];
    EXPECT_EQ(test::logged_instructions(text)[1].size(), 258u);
    EXPECT_EQ(lines[2], " 40 01 23 5A  write code 0123h = 5Ah       sent");
    EXPECT_EQ(lines[3], " 20 01 23 5A  read code 0123h              read back as written");
    EXPECT_EQ(lines[4], " 40 01 23 5A  write code 0123h = 5Ah       sent");
    EXPECT_EQ(lines[5],
              " 20 01 23 7F  read code 0123h              read back 7Fh 79 times, never 5Ah");
    EXPECT_EQ(lines[6], " 20 01 23 00  read code 0123h              sent, no answer taken");
}

TEST(InstructionLog, AThreeBytePartsFramesAreItsOwn) {
    test::TempDir dir;
    host::InstructionLog log(dir.path("RUN.LOG"), test::model("AT89S8252"), "LPT1");
    log.sent(Instruction{.bytes = {0x00, 0x00}, .length = 2});
    log.sent(Instruction{.bytes = {0xF9, 0xFF, 0x00}, .length = 3, .clocked_in = 4});
    log.answered({}, {});
    log.answered({.byte = 0xC2}, {});
    log.close();
    const std::vector<std::string> lines = entries(dir.contents("RUN.LOG"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], " 00 00        unknown                      sent");
    EXPECT_EQ(lines[1], " F9 FF C2     read code 1FFFh              answered C2h");
}

}  // namespace
}  // namespace kelpor
