// The command grammar and the dispatch table, run through the whole program and held to the run
// rules.
#include "front/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/messages.h"
#include "expect_run_rules.h"
#include "test_platform.h"

namespace kelpor {
namespace {

enum class Ends { Help, Diagram, NoPort, Erase, Lock, WrongLock, Program, Read, Compare };

struct Case {
    std::string tail;  // as typed after the program name
    Ends ends;
    int exit_code;
    std::string file_name = "";  // expected file_name, for commands that get that far
    bool warned = false;         // the default-name warning comes first
    std::uint8_t op = 0;
    std::uint8_t mem = 0;
    std::uint16_t port = 0;
    std::string note = "";  // what the program says beside the console, if anything
};

void PrintTo(const Case& c, std::ostream* os) { *os << ::testing::PrintToString(c.tail); }

std::string marker(Ends ends) {
    switch (ends) {
        case Ends::Erase:
            return std::string(msg_erasing);
        case Ends::Lock:
            return std::string(msg_programming_lock_bits);
        case Ends::WrongLock:
            return std::string(msg_wrong_lock_bits);
        case Ends::Program:
            return std::string(msg_dir_program);
        case Ends::Read:
            return std::string(msg_dir_read);
        case Ends::Compare:
            return std::string(msg_dir_compare);
        default:
            return "";
    }
}

class CommandLine : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLine, EndsAsExpected) {
    const Case& c = GetParam();
    test::TestPlatform platform;
    test::expect_run_rules(platform);
    platform.ports = {0x378, 0x278, 0, 0x2BC};  // LPT3 absent
    platform.set_command(c.tail);
    const test::Outcome out = test::run_to_exit(platform);

    EXPECT_EQ(out.exit_code, c.exit_code);
    EXPECT_EQ(platform.notes,
              c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
    const std::string warning = c.warned ? std::string(msg_default_file_warning) : "";
    switch (c.ends) {
        case Ends::Help:
            EXPECT_EQ(platform.console, warning + std::string(msg_help_screen));
            break;
        case Ends::Diagram:
            EXPECT_EQ(platform.console, msg_cable_diagram);
            EXPECT_EQ(platform.event_requests, 0) << "no calibration for /D";
            break;
        case Ends::NoPort:
            EXPECT_EQ(platform.console,
                      std::string(msg_port_not_available) + std::string(msg_help_screen));
            EXPECT_EQ(platform.event_requests, 0);
            break;
        default:
            EXPECT_EQ(platform.console.substr(0, warning.size() + msg_banner.size()),
                      warning + std::string(msg_banner));
            EXPECT_NE(platform.console.find(marker(c.ends)), std::string::npos);
            break;
    }
    if (c.ends == Ends::Help || c.ends == Ends::Diagram || c.ends == Ends::NoPort) return;
    const RunState& s = out.state();
    EXPECT_EQ(std::string(s.file_name.data()), c.file_name);
    EXPECT_EQ(s.op_letter, c.op);
    EXPECT_EQ(s.mem_letter, c.mem);
    EXPECT_EQ(s.image_size, c.mem == 'F' ? 8192 : 2048);
    EXPECT_EQ(s.data_port, c.port);
    EXPECT_EQ(s.status_port, c.port + 1);
}

// What the host learns of a tail before the run is the file the run opens or creates: nothing
// for a command that uses no file. A rejected command opens nothing, whatever it names.
TEST_P(CommandLine, NamesTheFileItsRunUses) {
    const Case& c = GetParam();
    test::TestPlatform platform;
    platform.set_command(c.tail);
    const auto named = front::command_file_name(platform.tail);
    switch (c.ends) {
        case Ends::Program:
        case Ends::Read:
        case Ends::Compare:
            EXPECT_EQ(named, c.file_name);
            break;
        case Ends::Help:
        case Ends::NoPort:
            break;
        default:
            EXPECT_EQ(named, std::nullopt);
    }
}

const Case kCases[] = {
    // Empty, blank and malformed tails.
    {"", Ends::Help, 0},
    {"    ", Ends::Help, 0},
    {"/PF1 X.BIN", Ends::Help, 7},  // the first character is never examined
    {" PF1 X.BIN", Ends::Help, 7},
    {" /", Ends::Help, 7},
    {" /P", Ends::Help, 7},
    {" /PF", Ends::Help, 7},
    {" /PF   ", Ends::Help, 7},
    {" /PF0", Ends::Help, 7},
    {" /PF5", Ends::Help, 7},
    {" /PFA", Ends::Help, 7},
    {" /P4 1", Ends::Help, 7},
    {" /X F1", Ends::Help, 7},
    {" /1F1", Ends::Help, 7},  // below 40h as letter A
    {" /L43", Ends::Help, 7},
    {" \t/PF1 X.BIN", Ends::Help, 7},  // a tab is no blank
    {" /\tF1 X.BIN", Ends::Help, 7},
    {" /P\t1 X.BIN", Ends::Help, 7},
    {" /PF\t X.BIN", Ends::Help, 7},
    // 21 characters: refused, not cut, and the user is told why.
    {" /PF1 ABCDEFGHIJKLMNOPQRSTU", Ends::Help, 7, "", false, 0, 0, 0,
     "the file name is longer than 20 characters"},
    // The cable diagram, whatever follows and whatever ports exist.
    {" /D", Ends::Diagram, 0},
    {" /d", Ends::Diagram, 0},
    {"  / D anything at all", Ends::Diagram, 0},
    // An absent port.
    {" /PF3 X.BIN", Ends::NoPort, 8},
    {" /ZZ3", Ends::NoPort, 8},
    // Fields, blanks and folding.
    {" /PF2 P500.BIN", Ends::Program, 1, "P500.BIN", false, 'P', 'F', 0x278},
    {" /pf2 p500.bin", Ends::Program, 1, "P500.BIN", false, 'P', 'F', 0x278},
    {" / P F 2 X.BIN", Ends::Program, 1, "X.BIN", false, 'P', 'F', 0x278},
    {" /PF2X.BIN", Ends::Program, 1, "X.BIN", false, 'P', 'F', 0x278},
    {" /PF2 MY FILE.BIN", Ends::Program, 1, "MYFILE.BIN", false, 'P', 'F', 0x278},
    // Only a to z fold in the name: "~" stays "~", not "^", and bytes from 80h stay as typed.
    {" /pe4 a`~{|}_.bin", Ends::Program, 1, "A`~{|}_.BIN", false, 'P', 'E', 0x2BC},
    {" /PF1 A\tB", Ends::Program, 1, "A\tB", false, 'P', 'F', 0x378},
    {" /PF1 \xE9\xC9", Ends::Program, 1, "\xE9\xC9", false, 'P', 'F', 0x378},
    {" /PF1 ABCDEFGHIJKLMNOPQRST", Ends::Program, 1, "ABCDEFGHIJKLMNOPQRST", false, 'P', 'F',
     0x378},
    {" /PF1 $A$", Ends::Program, 1, "$A$", false, 'P', 'F', 0x378},
    // Dispatch.
    {" /RF1 OUT.BIN", Ends::Read, 0, "OUT.BIN", false, 'R', 'F', 0x378},
    {" /re2", Ends::Read, 0, "TEMP.BIN", true, 'R', 'E', 0x278},
    {" /CE4 C.BIN", Ends::Compare, 1, "C.BIN", false, 'C', 'E', 0x2BC},
    {" /ZZ1", Ends::Erase, 0, "TEMP.BIN", true, 'Z', 'Z', 0x378},
    {" /Z Z 1 NOFILE.BIN", Ends::Erase, 0, "NOFILE.BIN", false, 'Z', 'Z', 0x378},
    {" /L21", Ends::Lock, 0, "TEMP.BIN", true, 'L', '2', 0x378},
    // A name that begins with a NUL is no name; none of what follows it stays.
    {std::string(" /ZZ1 \0ABCDEFGHIJ", 17), Ends::Erase, 0, "TEMP.BIN", true, 'Z', 'Z', 0x378},
    {" /LF1", Ends::WrongLock, 7, "TEMP.BIN", true, 'L', 'F', 0x378},
    {" /LZ2 X", Ends::WrongLock, 7, "X", false, 'L', 'Z', 0x278},
};

INSTANTIATE_TEST_SUITE_P(Tails, CommandLine, ::testing::ValuesIn(kCases));

// Dispatch rejects these after calibration and after the default-name warning.
TEST(Dispatch, RejectsMismatchedLettersAfterCalibrationAndWarning) {
    for (const char* tail : {" /ZF1", " /RZ1", " /P11", " /CZ1", " /ZE1 X", " /C31"}) {
        test::TestPlatform platform;
        test::expect_run_rules(platform);
        platform.set_command(tail);
        const test::Outcome out = test::run_to_exit(platform);
        const bool named = std::string(tail).ends_with(" X");
        const std::string expected =
            (named ? "" : std::string(msg_default_file_warning)) + std::string(msg_help_screen);
        EXPECT_EQ(out.exit_code, 7) << tail;
        EXPECT_EQ(platform.console, expected) << tail;
        EXPECT_GT(platform.event_requests, 0) << tail;
        EXPECT_EQ(front::command_file_name(platform.tail), std::nullopt) << tail << " opens none";
    }
}

}  // namespace
}  // namespace kelpor
