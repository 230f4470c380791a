#include "host/options.h"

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
