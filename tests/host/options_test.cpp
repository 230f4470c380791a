// The host's own options and the command tail the program gets from the rest.
#include "host/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "named_parts.h"

namespace kelpor::host {
namespace {

struct OptionsCase {
    std::vector<std::string> args;
    std::string tail;  // as the program gets it
    std::array<std::optional<std::string>, 4> lpt = {};
    bool cp437 = false;
    bool help = false;
    bool version = false;
    bool ihex = false;
    bool raw = false;
    const parts::Part* chip = &test::part("AT89S8252");
    bool find_chip = false;
    std::optional<std::uint32_t> xtal_hz = std::nullopt;
};

void PrintTo(const OptionsCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.args); }

const OptionsCase kCases[] = {
    {{}, ""},
    {{"/E"}, " /E\r"},
    {{"/R", "1", "build/blink.bin"}, " /R 1 build/blink.bin\r"},
    {{"--cp437", "/E"}, " /E\r", {}, true},
    {{"--lpt2=sim:/tmp/chip,nochip", "--lpt4=/dev/parport0", "/E", "2"},
     " /E 2\r",
     {std::nullopt, "sim:/tmp/chip,nochip", std::nullopt, "/dev/parport0"}},
    {{"--lpt1=none", "--lpt2=sim"}, "", {"none", "sim"}},
    {{"--", "--cp437"}, " --cp437\r"},
    {{"/P", "--cp437", "--x"}, " /P --cp437 --x\r"},
    {{"-x"}, " -x\r"},
    {{"--help"}, "", {}, false, true},
    {{"-h"}, "", {}, false, true},
    {{"-?"}, "", {}, false, true},
    {{"--cp437", "-h", "/PF1"}, " /PF1\r", {}, true, true},
    {{"--version", "--cp437"}, "", {}, true, false, true},
    {{"-V"}, "", {}, false, false, true},
    {{"/PF1", "-h"}, " /PF1 -h\r"},
    {{"-H"}, " -H\r"},
    {{"-v"}, " -v\r"},
    {.args = {"--ihex", "/R", "--raw"}, .tail = " /R --raw\r", .ihex = true},
    {.args = {"--raw"}, .tail = "", .raw = true},
    {.args = {"--chip=at89s52", "/PF1", "x"}, .tail = " /PF1 x\r", .chip = &test::part("AT89S52")},
    {.args = {"--chip=At89S51"}, .tail = "", .chip = &test::part("AT89S51")},
    {.args = {"--chip=at89s8252"}, .tail = ""},
    {.args = {"--chip=auto", "/RF1", "x"}, .tail = " /RF1 x\r", .find_chip = true},
    {.args = {"--chip=AuTo"}, .tail = "", .find_chip = true},
    {.args = {"--xtal=11.0592MHz", "/RF1", "x"}, .tail = " /RF1 x\r", .xtal_hz = 11059200},
    {.args = {"--xtal=33MHz", "--chip=at89s52"},
     .tail = "",
     .chip = &test::part("AT89S52"),
     .xtal_hz = 33000000},
    {.args = {"--xtal=1kHz"}, .tail = "", .xtal_hz = 1000},
};

class OptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(OptionsTest, ParsesAndBuildsTail) {
    const OptionsCase& c = GetParam();
    const auto parsed = parse_host_options(c.args);
    ASSERT_TRUE(std::holds_alternative<HostOptions>(parsed));
    const auto& options = std::get<HostOptions>(parsed);
    const auto tail = build_command_tail(options.command);
    EXPECT_EQ(std::string(tail.begin(), tail.end()), c.tail);
    EXPECT_EQ(options.lpt, c.lpt);
    EXPECT_EQ(options.cp437, c.cp437);
    EXPECT_EQ(options.help, c.help);
    EXPECT_EQ(options.version, c.version);
    EXPECT_EQ(options.ihex, c.ihex);
    EXPECT_EQ(options.raw, c.raw);
    EXPECT_EQ(options.chip, c.chip);
    EXPECT_EQ(options.find_chip, c.find_chip);
    EXPECT_EQ(options.xtal_hz, c.xtal_hz);
}

INSTANTIATE_TEST_SUITE_P(Arguments, OptionsTest, ::testing::ValuesIn(kCases));

// Host options after the command are the command's; the user is told which ones they were.
TEST(OptionsTest, MisplacedHostOptionsAreNoted) {
    const auto parsed =
        parse_host_options({"/ZZ1", "--lpt1=sim", "--cp437", "--x", "-V", "--", "-x"});
    ASSERT_TRUE(std::holds_alternative<HostOptions>(parsed));
    EXPECT_EQ(std::get<HostOptions>(parsed).misplaced,
              (std::vector<std::string>{"--lpt1=sim", "--cp437", "-V"}));
}

// The file name as the program will read it from the tail, argument by argument: a blank inside
// the name of one argument is refused (the program would drop it and name another file); a name
// split over arguments is kept, and its words are noted.
struct FileNameCase {
    std::vector<std::string> command;
    std::string refused = "";             // the argument the refusal names; empty: taken
    std::vector<std::string> words = {};  // the name's parts, for the note on a joined name
};

void PrintTo(const FileNameCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.command);
}

class FileNameTest : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(FileNameTest, BlanksInsideANameAreRefused) {
    const FileNameCase& c = GetParam();
    const auto parsed = parse_host_options(c.command);
    if (!c.refused.empty()) {
        const auto* error = std::get_if<OptionError>(&parsed);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->message, "\"" + c.refused +
                                      "\": a file name cannot hold a blank here; rename the file "
                                      "or use a link");
        return;
    }
    ASSERT_TRUE(std::holds_alternative<HostOptions>(parsed))
        << std::get<OptionError>(parsed).message;
    EXPECT_EQ(std::get<HostOptions>(parsed).name_words, c.words);
}

const FileNameCase kFileNames[] = {
    {.command = {"/RF1", "my file.bin"}, .refused = "my file.bin"},
    {.command = {"/RF1", "x.bin "}, .refused = "x.bin "},
    {.command = {"/RF1", " x.bin"}, .refused = " x.bin"},
    {.command = {"/RF1", " "}, .refused = " "},
    {.command = {"/RF1 my file.bin"}, .refused = "/RF1 my file.bin"},
    {.command = {"/P", "F", "1", "dir/a b", "c.bin"}, .refused = "dir/a b"},
    {.command = {"/RF1", "x.bin"}, .words = {"x.bin"}},
    {.command = {"/P", "F", "1", "x.bin"}, .words = {"x.bin"}},
    {.command = {"/RF1 x.bin"}, .words = {"x.bin"}},
    {.command = {"/R F", "1  x.bin"}, .words = {"x.bin"}},
    {.command = {"/RF1", "a", "b.bin"}, .words = {"a", "b.bin"}},
    {.command = {"/rf1a", "", "b.bin"}, .words = {"a", "b.bin"}},
    {.command = {"/ZZ1"}},
    {.command = {"/ZZ1 "}},
    // The program reads no name from these, so no blank can name a file.
    {.command = {"/D", "my file"}},
    {.command = {"/XF1", "my file"}},
    {.command = {"/RX1", "my file"}},
    {.command = {"/RF5", "my file"}},
    {.command = {"RF1", "my file"}},
};

INSTANTIATE_TEST_SUITE_P(Arguments, FileNameTest, ::testing::ValuesIn(kFileNames));

TEST(OptionsErrorTest, CarriageReturnInAnArgumentIsRefused) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/RF1", "a.bin\rjunk.bin"}, {"--", "\r"}}) {
        const auto parsed = parse_host_options(args);
        const auto* error = std::get_if<OptionError>(&parsed);
        ASSERT_NE(error, nullptr) << args.back();
        EXPECT_NE(error->message.find("carriage return"), std::string::npos) << error->message;
    }
}

// An unknown option is named; a port option without its device says how it is written; an
// option given twice is named with both arguments (each row after --cp437, which counts too).
TEST(OptionsErrorTest, WrongOptionsAreNamed) {
    const std::pair<std::string, std::string> kWrong[] = {
        {"--lpt1=none --lpt1=sim",
         "--lpt1 is given more than once (--lpt1=none, --lpt1=sim): give it once"},
        {"--lpt3=sim:a.sim --lpt2=sim --lpt3=sim:b.sim",
         "--lpt3 is given more than once (--lpt3=sim:a.sim, --lpt3=sim:b.sim): give it once"},
        {"--raw --raw", "--raw is given more than once (--raw, --raw): give it once"},
        {"--cp437", "--cp437 is given more than once (--cp437, --cp437): give it once"},
        {"--chip=AT89S51 --chip=At89S51",
         "--chip is given more than once (--chip=AT89S51, --chip=At89S51): give it once"},
        {"--chip=at89s51 --chip=at89s52",
         "--chip is given more than once (--chip=at89s51, --chip=at89s52): give it once"},
        {"--help --help", "--help is given more than once (--help, --help): give it once"},
        {"--x", "unknown option --x (try --help)"},
        {"--lpt5=none", "unknown option --lpt5=none (try --help)"},
        {"--cp4370", "unknown option --cp4370 (try --help)"},
        {"--lpt10", "unknown option --lpt10 (try --help)"},
        {"--lpt1", "--lpt1 takes =DEVICE, as in --lpt1=sim (try --help)"},
        {"--lpt4=", "--lpt4 takes =DEVICE, as in --lpt4=sim (try --help)"},
        {"--lpt0=sim", "unknown option --lpt0=sim (try --help)"},
        {"--lpt", "unknown option --lpt (try --help)"},
        {"--lpt=sim", "unknown option --lpt=sim (try --help)"},
        {"--cp437=1", "unknown option --cp437=1 (try --help)"},
        {"--help=", "unknown option --help= (try --help)"},
        {"--=x", "unknown option --=x (try --help)"},
        {"--chip", "--chip takes =NAME: at89s8252, at89s51, at89s52 or auto (try --help)"},
        {"--chip=", "--chip takes =NAME: at89s8252, at89s51, at89s52 or auto (try --help)"},
        {"--chip=at89c52",
         "unknown chip \"at89c52\" for --chip: at89s8252, at89s51, at89s52 or auto"},
        {"--chip=at89s52x",
         "unknown chip \"at89s52x\" for --chip: at89s8252, at89s51, at89s52 or auto"},
        {"--chip=autox", "unknown chip \"autox\" for --chip: at89s8252, at89s51, at89s52 or auto"},
        {"--chips=at89s52", "unknown option --chips=at89s52 (try --help)"},
        {"--xtal", "--xtal takes =FREQ, as in --xtal=12MHz (try --help)"},
        {"--xtal=fast", "--xtal=fast: not a frequency (12MHz, 11.0592MHz or 24000000)"},
        {"--xtal=12 MHz",
         "--xtal: 12 Hz is no crystal to program by (at least 1 kHz; a frequency takes its "
         "unit, as in 12MHz)"},
        {"--xtal=12MHz.", "--xtal=12MHz.: not a frequency (12MHz, 11.0592MHz or 24000000)"},
        {"--xtal=5000MHz", "--xtal=5000MHz: not a frequency (12MHz, 11.0592MHz or 24000000)"},
        {"--xtal=25MHz", "--xtal: the AT89S8252 runs at up to 24 MHz, not 25 MHz"},
        {"--xtal=12",
         "--xtal: 12 Hz is no crystal to program by (at least 1 kHz; a frequency "
         "takes its unit, as in 12MHz)"},
        {"--xtal=0",
         "--xtal: 0 Hz is no crystal to program by (at least 1 kHz; a frequency "
         "takes its unit, as in 12MHz)"},
    };
    for (const auto& [bad, message] : kWrong) {
        std::vector<std::string> args{"--cp437"};  // a row's blanks separate its arguments
        for (std::size_t at = 0; at <= bad.size();) {
            const std::size_t end = std::min(bad.find(' ', at), bad.size());
            args.push_back(bad.substr(at, end - at));
            at = end + 1;
        }
        args.emplace_back("/E");
        const auto parsed = parse_host_options(args);
        const auto* error = std::get_if<OptionError>(&parsed);
        ASSERT_NE(error, nullptr) << bad;
        EXPECT_EQ(error->message, message);
    }
}

// The fastest crystal is the part's that --chip names, wherever --chip stands.
TEST(OptionsErrorTest, ACrystalThePartDoesNotRunAtIsRefused) {
    const std::pair<std::vector<std::string>, std::string> kRefused[] = {
        {{"--xtal=34MHz", "--chip=at89s52", "/RF1", "X"},
         "--xtal: the AT89S52 runs at up to 33 MHz, not 34 MHz"},
        {{"--chip=auto", "--xtal=30MHz", "/RF1", "X"},
         "--xtal: --chip=auto may take an AT89S8252, which runs at up to 24 MHz, not 30 MHz; "
         "name the chip with --chip"},
    };
    for (const auto& [args, message] : kRefused) {
        const auto parsed = parse_host_options(args);
        const auto* error = std::get_if<OptionError>(&parsed);
        ASSERT_NE(error, nullptr) << message;
        EXPECT_EQ(error->message, message);
    }
}

TEST(OptionsErrorTest, IhexAndRawExcludeEachOther) {
    const auto parsed = parse_host_options({"--raw", "--cp437", "--ihex", "/PF1", "X.HEX"});
    const auto* error = std::get_if<OptionError>(&parsed);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message, "--ihex and --raw exclude each other");
}

}  // namespace
}  // namespace kelpor::host
