#include "readme.h"

#include <algorithm>

namespace kelpor::test {
namespace {

constexpr std::string_view kFence = "```";
constexpr std::string_view kNotRun = "<!-- not run: ";
constexpr std::string_view kPrompt = "$ ";
constexpr std::string_view kAnyText = "…";

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        lines.push_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

// The reason of a not-run marker, or empty.
std::string not_run_reason(std::string_view line) {
    if (!line.starts_with(kNotRun) || !line.ends_with("-->")) return {};
    line.remove_prefix(kNotRun.size());
    line.remove_suffix(3);
    while (line.ends_with(' ')) line.remove_suffix(1);
    return std::string(line);
}

// The length of the UTF-8 sequence a byte begins (1 for a stray continuation byte).
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

std::vector<ReadmeBlock> readme_blocks(std::string_view markdown) {
    std::vector<ReadmeBlock> blocks;
    const std::vector<std::string_view> lines = lines_of(markdown);
    std::string section;
    std::string marker;  // of the line before the current one
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.starts_with("#")) section = line;
        if (!line.starts_with(kFence)) {
            marker = not_run_reason(line);
            continue;
        }
        ReadmeBlock block{.line = i + 1,
                          .section = section,
                          .info = std::string(line.substr(kFence.size())),
                          .not_run = marker,
                          .text = {}};
        for (++i; i < lines.size() && !lines[i].starts_with(kFence); ++i)
            block.text.emplace_back(lines[i]);
        blocks.push_back(std::move(block));
        marker.clear();
    }
    return blocks;
}

std::vector<ReadmeCommand> commands_of(const ReadmeBlock& block) {
    std::vector<ReadmeCommand> commands;
    const bool console = block.info == "console";
    bool continued = false;  // the last sh line ended in a backslash
    for (std::size_t i = 0; i < block.text.size(); ++i) {
        const std::string& line = block.text[i];
        const std::size_t at = block.line + 1 + i;
        if (console) {
            if (line.starts_with(kPrompt))
                commands.push_back({at, line.substr(kPrompt.size()), {}});
            else if (!commands.empty())
                commands.back().shown.push_back(line);
            continue;
        }
        if (continued) {
            commands.back().command += "\n" + line;
        } else if (line.find_first_not_of(' ') != std::string::npos && !line.starts_with("#")) {
            commands.push_back({at, line, {}});
        } else {
            continue;
        }
        continued = line.ends_with('\\');
    }
    return commands;
}

std::vector<std::string> terminal_lines(std::string_view bytes) {
    std::vector<std::string> lines;
    std::vector<std::string_view> cells;  // the current line's characters
    std::size_t column = 0;
    bool open = false;  // something was written since the last line feed
    for (std::size_t at = 0; at < bytes.size();) {
        const char c = bytes[at];
        if (c == '\n' || c == '\r') {
            if (c == '\n') {
                std::string line;
                for (std::string_view cell : cells) line += cell;
                lines.push_back(std::move(line));
                cells.clear();
                open = false;
            }
            column = 0;
            ++at;
            continue;
        }
        const std::size_t length =
            std::min(sequence_length(static_cast<unsigned char>(c)), bytes.size() - at);
        const std::string_view cell = bytes.substr(at, length);
        if (column < cells.size())
            cells[column] = cell;
        else
            cells.push_back(cell);
        ++column;
        at += length;
        open = true;
    }
    if (open) {
        std::string line;
        for (std::string_view cell : cells) line += cell;
        lines.push_back(std::move(line));
    }
    return lines;
}

bool shows(std::string_view shown, std::string_view line) {
    const std::size_t first = shown.find(kAnyText);
    if (first == std::string_view::npos) return shown == line;
    if (!line.starts_with(shown.substr(0, first))) return false;
    line.remove_prefix(first);
    shown.remove_prefix(first + kAnyText.size());
    // Each piece between two "…" is found at its first place from where the last one ended;
    // the last piece ends the line.
    for (std::size_t next; (next = shown.find(kAnyText)) != std::string_view::npos;) {
        const std::size_t found = line.find(shown.substr(0, next));
        if (found == std::string_view::npos) return false;
        line.remove_prefix(found + next);
        shown.remove_prefix(next + kAnyText.size());
    }
    return line.ends_with(shown);
}

std::string without_busy_notes(std::string bytes) {
    constexpr std::string_view kBusyNote = "kelpor: calibration: ";
    for (std::size_t at; (at = bytes.find(kBusyNote)) != std::string::npos;) {
        const std::size_t end = bytes.find('\n', at);
        bytes.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    }
    return bytes;
}

}  // namespace kelpor::test
