#include "host/options.h"

#include <algorithm>
#include <string_view>

namespace kelpor::host {
namespace {

// "--lptN=" with N from 1 to 4: the port's index, or -1.
int lpt_index(const std::string& arg) {
    if (arg.size() < 8 || arg.compare(0, 5, "--lpt") != 0 || arg[6] != '=') return -1;
    if (arg[5] < '1' || arg[5] > '4') return -1;
    return arg[5] - '1';
}

// "--lptN" or "--lptN=" with N from 1 to 4 and no device after it.
bool lpt_without_device(const std::string& arg) {
    if (arg.size() < 6 || arg.size() > 7 || arg.compare(0, 5, "--lpt") != 0) return false;
    return arg[5] >= '1' && arg[5] <= '4' && (arg.size() == 6 || arg[6] == '=');
}

// --chip=NAME: the part it names, or why it names none.
std::variant<const parts::Part*, OptionError> chip_option(const std::string& arg) {
    const std::string names = parts::part_name_list();
    if (arg == "--chip" || arg == "--chip=")
        return OptionError{"--chip takes =NAME: " + names + " (try --help)"};
    const std::string name = arg.substr(7);
    if (const parts::Part* part = parts::part_named(name)) return part;
    return OptionError{"unknown chip \"" + name + "\" for --chip: " + names};
}

// The argument with each CR written as \r.
std::string shown(const std::string& arg) {
    std::string text;
    for (char c : arg) text += c == '\r' ? std::string("\\r") : std::string(1, c);
    return text;
}

// An argument the host would take as one of its options.
bool is_host_option(const std::string& arg) {
    if (!arg.starts_with("--") || arg == "--") return false;
    const auto parsed = parse_host_options({arg});
    const auto* options = std::get_if<HostOptions>(&parsed);
    return options != nullptr && options->command.empty();
}

// Where the program takes its file name from in `tail`, read as its command line reads it
// (front/command_line.cpp): after the slash, the operation letter, the memory letter and the
// port digit, each after any blanks. npos where the program stops before a name (a command it
// does not take, the cable diagram).
std::size_t file_name_start(const std::vector<std::uint8_t>& tail) {
    std::size_t at = 1;  // the first byte is never examined
    const auto next_letter = [&]() -> std::uint8_t {
        while (at < tail.size() && tail[at] == ' ') ++at;
        if (at >= tail.size()) return '\r';
        const std::uint8_t c = tail[at++];
        return c >= 0x40 ? static_cast<std::uint8_t>(c & ~0x20) : c;
    };
    constexpr std::string_view kOperations = "PRCZL", kMemories = "FE123Z", kPorts = "1234";
    if (next_letter() != '/') return std::string::npos;
    const std::uint8_t op = next_letter();
    if (op < 0x40 || kOperations.find(static_cast<char>(op)) == std::string_view::npos)
        return std::string::npos;
    if (kMemories.find(static_cast<char>(next_letter())) == std::string_view::npos)
        return std::string::npos;
    if (kPorts.find(static_cast<char>(next_letter())) == std::string_view::npos)
        return std::string::npos;
    return at;
}

// The file name of the command, taken from its arguments: refused where an argument holds a
// blank in it (the program drops blanks, so the name would be another file's), else the parts
// of the arguments it is made of go to `words`. Blanks in the argument that holds the port
// digit, before the name, only part the fields.
std::optional<OptionError> check_file_name(const std::vector<std::string>& command,
                                           std::vector<std::string>& words) {
    const std::size_t name_at = file_name_start(build_command_tail(command));
    if (name_at == std::string::npos) return std::nullopt;
    std::size_t arg_at = 1;  // where the argument begins in the tail
    for (const std::string& arg : command) {
        const std::size_t arg_end = arg_at + arg.size();
        if (arg_end > name_at) {
            std::string_view part = arg;
            if (arg_at < name_at) {
                part.remove_prefix(name_at - arg_at);
                part.remove_prefix(std::min(part.find_first_not_of(' '), part.size()));
            }
            if (part.find(' ') != std::string_view::npos)
                return OptionError{"\"" + arg +
                                   "\": a file name cannot hold a blank here; rename the file "
                                   "or use a link"};
            if (!part.empty()) words.emplace_back(part);
        }
        arg_at = arg_end + 1;
    }
    return std::nullopt;
}

}  // namespace

std::variant<HostOptions, OptionError> parse_host_options(const std::vector<std::string>& args) {
    HostOptions options;
    std::size_t i = 0;
    for (; i < args.size() && args[i].starts_with("--"); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (const int index = lpt_index(arg); index >= 0) {
            options.lpt[static_cast<std::size_t>(index)] = arg.substr(7);
        } else if (arg == "--chip" || arg.starts_with("--chip=")) {
            const auto chip = chip_option(arg);
            if (const auto* error = std::get_if<OptionError>(&chip)) return *error;
            options.chip = std::get<const parts::Part*>(chip);
        } else if (arg == "--cp437") {
            options.cp437 = true;
        } else if (arg == "--ihex") {
            options.ihex = true;
        } else if (arg == "--raw") {
            options.raw = true;
        } else if (arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (lpt_without_device(arg)) {
            const std::string option = arg.substr(0, 6);
            return OptionError{option + " takes =DEVICE, as in " + option + "=sim (try --help)"};
        } else {
            return OptionError{"unknown option " + arg + " (try --help)"};
        }
    }
    if (options.ihex && options.raw) return OptionError{"--ihex and --raw exclude each other"};
    options.command.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    for (const std::string& arg : options.command) {
        if (arg.find('\r') != std::string::npos)
            return OptionError{
                "an argument holds a carriage return, which would end the command "
                "there: \"" +
                shown(arg) + "\""};
        if (is_host_option(arg)) options.misplaced.push_back(arg);
    }
    if (auto error = check_file_name(options.command, options.name_words)) return *error;
    return options;
}

std::vector<std::uint8_t> build_command_tail(const std::vector<std::string>& command) {
    std::vector<std::uint8_t> tail;
    if (command.empty()) return tail;
    for (const std::string& arg : command) {
        tail.push_back(' ');
        tail.insert(tail.end(), arg.begin(), arg.end());
    }
    tail.push_back('\r');
    return tail;
}

}  // namespace kelpor::host
