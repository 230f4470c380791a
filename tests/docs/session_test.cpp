// The catalogue against its golden transcript, the README's session: the program, in process
// on the chip bench, runs the session's commands and shows the help screen, and a UTF-8
// terminal shows of its console bytes, character for character, what the README shows but the
// host's lines on standard error. The README test (readme_test.cpp) holds the real executable
// to the same text, those lines included.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "chip_bench.h"
#include "images.h"
#include "process.h"
#include "readme.h"
#include "temp_dir.h"
#include "text/cp437.h"

namespace kelpor::test {
namespace {

const std::string kProgram = "./build/default/src/kelpor";

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The console bytes as the host writes them to a UTF-8 terminal.
std::string utf8(const std::string& console) {
    std::string text;
    for (const char c : console) {
        const std::u8string_view glyph = text::cp437_glyph(static_cast<std::uint8_t>(c));
        if (glyph.empty())
            text += c;
        else
            text.append(reinterpret_cast<const char*>(glyph.data()), glyph.size());
    }
    return text;
}

// The command tail of a README command: its words after the program and its host options.
std::string tail_of(const std::string& command) {
    std::string tail;
    const std::vector<std::string> words = words_of(command);
    for (std::size_t i = 1; i < words.size(); ++i)
        if (!words[i].starts_with("--")) tail += " " + words[i];
    return tail;
}

// What the README shows of a command but the host's lines on standard error ("kelpor: ..."),
// which are no part of the console: the catalogue's lines alone.
std::vector<std::string> console_lines(const ReadmeCommand& command) {
    std::vector<std::string> lines;
    for (const std::string& line : command.shown)
        if (!line.starts_with("kelpor: ")) lines.push_back(line);
    return lines;
}

// The session's commands and the help screen's, in the README's order.
std::vector<ReadmeCommand> golden_commands() {
    std::vector<ReadmeCommand> commands;
    for (const ReadmeBlock& block : readme_blocks(file_text(KELPOR_SOURCE_DIR "/README.md"))) {
        if (block.info != "console") continue;
        for (const ReadmeCommand& command : commands_of(block))
            if (block.section == "## A session" || command.command == kProgram)
                commands.push_back(command);
    }
    return commands;
}

TEST(Catalogue, ShowsTheReadmeSession) {
    const std::vector<ReadmeCommand> commands = golden_commands();
    ASSERT_GE(commands.size(), 5u) << "the README's session and its help screen";
    ChipBench bench;
    bench.platform.files["EXAMPLES/BLINK.BIN"] =
        read_bytes(KELPOR_SOURCE_DIR "/examples/blink.bin");
    for (const ReadmeCommand& command : commands) {
        SCOPED_TRACE("README.md:" + std::to_string(command.line) + ": " + command.command);
        ASSERT_TRUE(command.command.starts_with(kProgram));
        bench.platform.console.clear();
        bench.run(tail_of(command.command));
        const std::vector<std::string> shown = terminal_lines(utf8(bench.platform.console));
        const std::vector<std::string> golden = console_lines(command);
        ASSERT_EQ(shown.size(), golden.size());
        for (std::size_t i = 0; i < shown.size(); ++i)
            EXPECT_EQ(shown[i], golden[i]) << "README.md:" << command.line + 1 + i;
    }
}

}  // namespace
}  // namespace kelpor::test
