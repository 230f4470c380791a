// The command grammar and the dispatch table, run through the whole program and held to the run
// rules.
#include "command/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console_text.h"
#include "expect_run_rules.h"
#include "run/messages.h"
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

// A run on TestPlatform reads nothing but FFh; the notes name the port the tail names.
std::string all_ffh(std::string_view port) { return ": " + test::all_ffh_note(port); }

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
    const auto named = command::preview_command(platform.tail).file;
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

// A help screen of a refusal, with the note that says why.
Case refused(std::string tail, std::string note) {
    return {std::move(tail), Ends::Help, 7, "", false, 0, 0, 0, std::move(note)};
}

const std::string kOps = " is not an operation (P, R, C, Z or L; D shows the cable)";
const std::string kPorts = " is not a port: give 1, 2, 3 or 4 (LPT1 to LPT4)";
const std::string kHostOptions = ": the host's options begin with -- and come before the command";
const std::string kLongest(kMaxFileName, 'N');

const Case kCases[] = {
    // Empty and blank tails: help, and nothing to explain.
    {"", Ends::Help, 0},
    {"    ", Ends::Help, 0},
    // Malformed tails: the note names the field and what it may be.
    refused("/PF1 X.BIN", "a command begins with /, not P: /ABC [FILE], as in /PF1 FILE.BIN"),
    refused(" PF1 X.BIN", "a command begins with /, not P: /ABC [FILE], as in /PF1 FILE.BIN"),
    refused(" -h", "-h is an unknown option" + kHostOptions),
    refused(" -q --lpt1=sim /RF1 X", "-q is an unknown option" + kHostOptions),
    refused(" - /RF1 X",
            "a command begins with /, not -: /ABC [FILE], as in /PF1 FILE.BIN; --help "
            "lists the host's options too"),
    refused(" /",
            "the command ends after /: give the operation (P, R, C, Z or L; D shows the "
            "cable)"),
    refused(" /P", "the command ends after its operation: P programs F or E"),
    refused(" /L", "the command ends after its operation: L takes the lock level 1, 2 or 3"),
    refused(" /PF", "the command ends before its port: give 1, 2, 3 or 4 (LPT1 to LPT4)"),
    refused(" /PF   ", "the command ends before its port: give 1, 2, 3 or 4 (LPT1 to LPT4)"),
    refused(" /PF0", "0" + kPorts),
    refused(" /PF5", "5" + kPorts),
    refused(" /PFA",
            "the port digit is missing after /PF: /PF1 A is LPT1; give 1, 2, 3 or 4 "
            "(LPT1 to LPT4)"),
    refused(" /pf toggle.ihx  ",
            "the port digit is missing after /PF: /PF1 toggle.ihx is "
            "LPT1; give 1, 2, 3 or 4 (LPT1 to LPT4)"),
    refused(" /ZZ x",
            "the port digit is missing after /ZZ: /ZZ1 x is LPT1; give 1, 2, 3 or 4 "
            "(LPT1 to LPT4)"),
    refused(" /PF.", "." + kPorts),
    refused(" /P4 1", "P programs F or E, not 4"),
    refused(" /X F1", "X" + kOps),
    refused(" /xF1", "X" + kOps),
    refused(" /1F1", "1" + kOps),  // below 40h as letter A
    refused(" /{F1", "{" + kOps),  // shown as typed, not as the program folds it
    refused(" /L43", "lock level 4: give 1, 2 or 3"),
    refused(" /Lx3", "lock level X: give 1, 2 or 3"),
    refused(" /RQ1", "R reads F or E, not Q"),
    refused(" \t/PF1 X.BIN", "a command begins with /, not 09h: /ABC [FILE], as in /PF1 FILE.BIN"),
    refused(" /\tF1 X.BIN", "09h" + kOps),
    refused(" /P\t1 X.BIN", "P programs F or E, not 09h"),
    refused(" /PF\t X.BIN", "09h" + kPorts),
    // One character more than the record holds: refused, not cut, and the user is told why.
    refused(" /PF1 " + kLongest + "N", "the file name is longer than 4095 characters"),
    // The cable diagram, whatever follows and whatever ports exist.
    {" /D", Ends::Diagram, 0},
    {" /d", Ends::Diagram, 0},
    {"  / D anything at all", Ends::Diagram, 0},
    // An absent port: the host says why (it knows what stands behind the ports).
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
    // Any path the file system takes, up to the longest: every character kept.
    {" /PF1 /home/me/fw/blink.bin", Ends::Program, 1, "/HOME/ME/FW/BLINK.BIN", false, 'P', 'F',
     0x378},
    {" /PF1 " + kLongest, Ends::Program, 1, kLongest, false, 'P', 'F', 0x378},
    {" /PF1 $A$", Ends::Program, 1, "$A$", false, 'P', 'F', 0x378},
    // Dispatch.
    // With no chip behind the port, every byte reads FFh, and the read says so.
    {" /RF1 OUT.BIN", Ends::Read, 0, "OUT.BIN", false, 'R', 'F', 0x378,
     "OUT.BIN" + all_ffh("LPT1")},
    {" /re2", Ends::Read, 0, "TEMP.BIN", true, 'R', 'E', 0x278, "TEMP.BIN" + all_ffh("LPT2")},
    {" /CE4 C.BIN", Ends::Compare, 1, "C.BIN", false, 'C', 'E', 0x2BC},
    {" /ZZ1", Ends::Erase, 0, "TEMP.BIN", true, 'Z', 'Z', 0x378},
    {" /Z Z 1 NOFILE.BIN", Ends::Erase, 0, "NOFILE.BIN", false, 'Z', 'Z', 0x378},
    {" /L21", Ends::Lock, 0, "TEMP.BIN", true, 'L', '2', 0x378},
    // A name that begins with a NUL is no name; none of what follows it stays.
    {std::string(" /ZZ1 \0ABCDEFGHIJ", 17), Ends::Erase, 0, "TEMP.BIN", true, 'Z', 'Z', 0x378},
    {" /LF1", Ends::WrongLock, 7, "TEMP.BIN", true, 'L', 'F', 0x378,
     "lock level F: give 1, 2 or 3"},
    {" /LZ2 X", Ends::WrongLock, 7, "X", false, 'L', 'Z', 0x278, "lock level Z: give 1, 2 or 3"},
};

INSTANTIATE_TEST_SUITE_P(Tails, CommandLine, ::testing::ValuesIn(kCases));

// Dispatch rejects these after calibration and after the default-name warning, saying what
// the operation takes.
TEST(Dispatch, RejectsMismatchedLettersAfterCalibrationAndWarning) {
    const std::pair<const char*, const char*> kTails[] = {
        {" /ZF1", "Z erases with Z, not F"},   {" /RZ1", "R reads F or E, not Z"},
        {" /P11", "P programs F or E, not 1"}, {" /CZ1", "C compares F or E, not Z"},
        {" /ZE1 X", "Z erases with Z, not E"}, {" /C31", "C compares F or E, not 3"},
        {" /rz1", "R reads F or E, not Z"},
    };
    for (const auto& [tail, note] : kTails) {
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
        EXPECT_EQ(command::preview_command(platform.tail).file, std::nullopt)
            << tail << " opens none";
        EXPECT_EQ(platform.notes, std::vector<std::string>{note}) << tail;
    }
}

// The host names the absent port a command chose from the tail alone.
TEST(NamedPort, IsTheDigitAfterTheTwoLetters) {
    const std::pair<std::string, std::optional<std::size_t>> kTails[] = {
        {" /PF1 X", 0},          {" / z z 4", 3},        {" /L32", 1},          {"x/RE3", 2},
        {" /PF5", std::nullopt}, {" PF1", std::nullopt}, {" /D", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [tail, port] : kTails)
        EXPECT_EQ(
            command::preview_command(std::vector<std::uint8_t>(tail.begin(), tail.end())).port,
            port)
            << tail;
}

}  // namespace
}  // namespace kelpor
