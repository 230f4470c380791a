// The README's command blocks as the doc test reads them (DEVELOPERS.md, "The README runs as
// written"), and what a terminal shows of a program's output.
//
// A fenced block whose info string is `console` is a session: each line that begins with "$ "
// is a command, and the lines after it, up to the next command, are what the terminal shows
// of it, standard output and standard error as they come; "…" in a shown line stands for any
// text. A `sh` block is commands only, one a line (a line ending in a backslash goes on). Any
// other block is text. A block right after the line <!-- not run: REASON --> is left out of
// the run, for the reason given.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelpor::test {

struct ReadmeBlock {
    std::size_t line = 0;           // of the opening fence, from 1
    std::string section;            // the heading the block is under, "## A session"
    std::string info;               // the fence's info string: "console", "sh", ""
    std::string not_run;            // the marker's reason; empty: the block is run
    std::vector<std::string> text;  // the lines between the fences
};

// A command of a block and what it shows: line is the README line of the command.
struct ReadmeCommand {
    std::size_t line = 0;
    std::string command;
    std::vector<std::string> shown;  // a console block's; empty for a sh block
};

std::vector<ReadmeBlock> readme_blocks(std::string_view markdown);

// The commands of a console or sh block, in order.
std::vector<ReadmeCommand> commands_of(const ReadmeBlock& block);

// What a terminal shows of `bytes`: its lines, each as carriage returns let the text after
// them write over its start (a character a UTF-8 sequence).
std::vector<std::string> terminal_lines(std::string_view bytes);

// Whether `line` is what `shown` shows, "…" in it standing for any text.
bool shows(std::string_view shown, std::string_view line);

// `bytes` without the notes of a calibration that a busy machine disturbed: each is one
// whole line, "kelpor: calibration: …", written at once wherever the other output stands.
std::string without_busy_notes(std::string bytes);

}  // namespace kelpor::test
