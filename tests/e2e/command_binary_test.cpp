// The real executable: screens, rejected commands, absent ports and the host's own options.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "console_text.h"
#include "process.h"
#include "run/messages.h"
#include "run/screens.h"

namespace kelpor {
namespace {

// The screen as a UTF-8 terminal should show it.
std::string utf8_screen(std::span<const std::u8string_view> rows) {
    // The screen opens with a line end of its own, so even an empty span of rows gives "\r\n".
    std::string out = "\r\n";
    for (std::u8string_view row : rows) {
        // The size counts bytes, not characters, so a glyph of several bytes is carried over
        // whole.
        out.append(reinterpret_cast<const char*>(row.data()), row.size());
        out += "\r\n";
    }
    return out;
}

// One run of the executable and what it must give: standard output is compared whole, standard
// error only by its ending.
struct Expect {
    std::vector<std::string> args;
    std::string out;
    int exit_code;
    bool hint;  // standard error ends with the line on the host's options
};

TEST(Binary, ShowsScreensAndEndsWithTheRightCode) {
    const std::string help(msg_help_screen);
    // With --cp437 the expected text is the message itself, without it the UTF-8 rows. A rejected
    // command shows the help screen with code 7; an absent port puts its message before that
    // screen, gives 8 and leaves out the hint. The "--" ends the host's options, and the /Q after
    // it is rejected as /PF5 is.
    const Expect kRuns[] = {
        {{"--cp437"}, help, 0, true},
        {{}, utf8_screen(screens::kHelpRows), 0, true},
        {{"--cp437", "/D"}, std::string(msg_cable_diagram), 0, false},
        {{"/d"}, utf8_screen(screens::kCableRows), 0, false},
        {{"--cp437", "/PF5", "X.BIN"}, help, 7, true},
        {{"--cp437", "--lpt1=none", "/PF1", "X.BIN"},
         std::string(msg_port_not_available) + help,
         8,
         false},
        {{"--cp437", "--", "/Q"}, help, 7, true},
    };
    for (const Expect& e : kRuns) {
        const auto result = test::run_process(KELPOR_BINARY, e.args);
        EXPECT_EQ(result.out, e.out) << ::testing::PrintToString(e.args);
        EXPECT_EQ(result.exit_code, e.exit_code) << ::testing::PrintToString(e.args);
        // Compared with the flag in both directions, so a hint where none belongs fails too.
        EXPECT_EQ(result.err.ends_with(test::kHelpHint), e.hint)
            << ::testing::PrintToString(e.args);
    }
}

TEST(Binary, HostOptions) {
    const auto help = test::run_process(KELPOR_BINARY, {"--cp437", "--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.err, "") << "the options follow the screen, not the line that points to them";
    // The screen has to come first, because its length is what gets cut off below to leave the
    // host's part.
    EXPECT_THAT(help.out, ::testing::StartsWith(std::string(msg_help_screen)));
    EXPECT_NE(help.out.find("--lpt1=DEVICE"), std::string::npos);
    // The host's part after the screen: within 80 columns, with the end of the options, and a
    // last line that points to the manual page.
    const std::string host_part = help.out.substr(msg_help_screen.size());
    std::size_t longest = 0;
    // For "ab\r\ncde\r\n" the ends are found at 2 and 7, the lengths are 2 and 3, and `at` stops
    // at 9, the size. The assertion also keeps npos out of `end + 2`, which would wrap to 1 and
    // scan again without end.
    for (std::size_t at = 0; at < host_part.size();) {
        const std::size_t end = host_part.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
        longest = std::max(longest, end - at);
        at = end + 2;
    }
    EXPECT_LE(longest, 80u) << host_part;
    // The line break before and the spaces after make this match the bare "--" entry, not an
    // option that starts with it.
    EXPECT_NE(host_part.find("\r\n  --  "), std::string::npos) << host_part;
    EXPECT_THAT(host_part,
                ::testing::EndsWith("\r\nSee man kelpor for the devices, the exit codes and the "
                                    "files.\r\n"));

    const auto version = test::run_process(KELPOR_BINARY, {"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_NE(version.out.find("1.2"), std::string::npos);

    // The short words people type for them.
    for (const char* word : {"-h", "-?"}) {
        // --cp437 is given here too because help.out, compared below, was taken with it.
        const auto short_help = test::run_process(KELPOR_BINARY, {"--cp437", word});
        EXPECT_EQ(short_help.exit_code, 0) << word;
        EXPECT_EQ(short_help.out, help.out) << word;
        EXPECT_EQ(short_help.err, "") << word;
    }
    const auto short_version = test::run_process(KELPOR_BINARY, {"-V"});
    EXPECT_EQ(short_version.exit_code, 0);
    EXPECT_EQ(short_version.out, version.out);
    EXPECT_NE(host_part.find("\r\n  --help, -h, -?  "), std::string::npos) << host_part;

    // A complete command follows the unknown option, yet the run ends with 7 and standard output
    // stays empty, without even the help screen.
    const auto unknown = test::run_process(KELPOR_BINARY, {"--frobnicate", "/PF1", "X.BIN"});
    EXPECT_EQ(unknown.exit_code, 7);
    EXPECT_EQ(unknown.out, "");
    EXPECT_NE(unknown.err.find("--frobnicate"), std::string::npos);
    // The first line feed must be the last character. Empty text would pass here, as both sides
    // become npos, so the search above is needed as well.
    EXPECT_EQ(unknown.err.find('\n'), unknown.err.size() - 1) << "one line";
}

}  // namespace
}  // namespace kelpor
