#include "host/options.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "front/command_line.h"
#include "host/devices.h"
#include "host/help.h"
#include "text/number.h"

namespace kelpor::host {
namespace {

// What an option sets; `index` is the N of a numbered option less one (0 for --lpt1), `value`
// what follows its "=". A value it does not take is refused, with the reason.
using Setter = std::optional<OptionError> (*)(HostOptions& options, std::size_t index,
                                              std::string_view value);

struct HostOption {
    std::string_view name;     // "--cp437"; the stem of a numbered option: "--lpt"
    std::size_t numbered;      // 4: the option is the stem and a digit from 1 to 4; 0: the name
    std::string_view value;    // the form of its value after "=": "DEVICE"; empty: none
    std::string_view example;  // a value, for the message on an option given without one
    // Its help, wrapped at 80 columns and where it holds a line break.
    HelpText help;
    Setter set;                          // null: the end of the host options
    std::string (*more)() = nullptr;     // lines after the option's row in the help
    std::string (*choices)() = nullptr;  // every value, for that message instead of the example
};

std::optional<OptionError> set_lpt(HostOptions& o, std::size_t n, std::string_view device) {
    o.lpt[n] = device;
    return std::nullopt;
}
constexpr std::string_view kAutoChip = "auto";

// "at89s8252, at89s51, at89s52 or auto"
std::string chip_names() {
    std::string names;
    for (const parts::Part& part : parts::all_parts()) names += parts::option_name(part) + ", ";
    return names.substr(0, names.size() - 2) + " or " + std::string(kAutoChip);
}

// "at89s8252 (default), at89s51 or at89s52, in any case, or auto: ...", from the parts' rows.
std::string chip_help() {
    const std::string taken(parts::default_part().name);
    std::string names;
    const auto all = parts::all_parts();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i > 0) names += i + 1 == all.size() ? " or " : ", ";
        names += parts::option_name(all[i]) + (i == 0 ? " (default)" : "");
    }
    return "the chip in the socket: " + names + ", in any case, or " + std::string(kAutoChip) +
           ":\nfound by its answer and signature before the command runs (no answer: an " + taken +
           ");\nalso the part of a simulated chip made anew";
}

std::optional<OptionError> set_chip(HostOptions& o, std::size_t, std::string_view name) {
    const bool find =
        std::equal(name.begin(), name.end(), kAutoChip.begin(), kAutoChip.end(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    const parts::Part* part = find ? &parts::default_part() : parts::part_named(name);
    if (!part)
        return OptionError{"unknown chip \"" + std::string(name) +
                           "\" for --chip: " + chip_names()};
    o.chip = part;
    o.find_chip = find;
    return std::nullopt;
}
std::optional<OptionError> set_xtal(HostOptions& o, std::size_t, std::string_view value) {
    const auto hz = text::parse_frequency(value);
    if (!hz || *hz > UINT32_MAX)
        return OptionError{"--xtal=" + std::string(value) +
                           ": not a frequency (12MHz, 11.0592MHz or 24000000)"};
    o.xtal_hz = static_cast<std::uint32_t>(*hz);
    return std::nullopt;
}
// A crystal the chosen part runs at: from 1 kHz (below, a phase would last seconds, and "12" is
// more likely 12 MHz without its unit) to the part's fastest; with --chip=auto, to the fastest
// of the part it takes where none answers.
constexpr std::uint32_t kSlowestXtalHz = 1000;
std::optional<OptionError> check_xtal(const HostOptions& o) {
    if (!o.xtal_hz) return std::nullopt;
    if (*o.xtal_hz < kSlowestXtalHz)
        return OptionError{"--xtal: " + std::to_string(*o.xtal_hz) +
                           " Hz is no crystal to program by (at least 1 kHz; a frequency takes "
                           "its unit, as in 12MHz)"};
    if (*o.xtal_hz <= o.chip->max_xtal_hz) return std::nullopt;
    const std::string runs = " runs at up to " + text::megahertz(o.chip->max_xtal_hz) + ", not " +
                             text::megahertz(*o.xtal_hz);
    if (o.find_chip)
        return OptionError{"--xtal: --chip=auto may take an " + std::string(o.chip->name) +
                           ", which" + runs + "; name the chip with --chip"};
    return OptionError{"--xtal: the " + std::string(o.chip->name) + runs};
}
// The options without a value: each sets its flag.
template <bool HostOptions::*flag>
std::optional<OptionError> set_flag(HostOptions& o, std::size_t, std::string_view) {
    o.*flag = true;
    return std::nullopt;
}

// The devices an --lptN= can name (devices.cpp), and what stands behind a port without one.
std::string device_lines() {
    return device_help() + "      default: LPTn is /dev/parport(n-1) when it exists\r\n";
}

constexpr HostOption kOptions[] = {
    {"--lpt", 4, "DEVICE", "sim", "what stands behind LPT1 to LPT4:", set_lpt, device_lines},
    {"--chip", 0, "NAME", "", chip_help, set_chip, nullptr, chip_names},
    {"--xtal", 0, "FREQ", "12MHz",
     "the chip's crystal (12MHz, 11.0592MHz or 24000000): each SCK phase is then the part's\n"
     "minimum at it and a tenth more, instead of the calibrated delays",
     set_xtal},
    {"--cp437", 0, "", "", "console bytes unchanged (default: as UTF-8)",
     set_flag<&HostOptions::cp437>},
    {"--ihex", 0, "", "", "image files are Intel HEX, read and written",
     set_flag<&HostOptions::ihex>},
    {"--raw", 0, "", "",
     "image files are raw bytes (default: a file that begins like an Intel HEX record is one)",
     set_flag<&HostOptions::raw>},
    {"--help", 0, "", "", "this screen", set_flag<&HostOptions::help>},
    {"--version", 0, "", "", "the version", set_flag<&HostOptions::version>},
    {"--", 0, "", "",
     "the end of the host options: the command follows, even one that begins with --", nullptr},
};

// An argument as one of the options: the option and its number, the option given without the
// value it takes, or not this option at all.
struct Match {
    const HostOption* option = nullptr;
    std::size_t index = 0;
    std::string_view value;
    bool lacks_value = false;
};

Match match(const HostOption& option, std::string_view arg) {
    if (!arg.starts_with(option.name)) return {};
    std::string_view rest = arg.substr(option.name.size());
    Match m;
    m.option = &option;
    if (option.numbered != 0) {
        if (rest.empty() || rest[0] < '1' || rest[0] > static_cast<char>('0' + option.numbered))
            return {};
        m.index = static_cast<std::size_t>(rest[0] - '1');
        rest.remove_prefix(1);
    }
    if (rest.empty()) {
        m.lacks_value = !option.value.empty();
        return m;
    }
    if (rest[0] != '=' || option.value.empty()) return {};
    m.value = rest.substr(1);
    m.lacks_value = m.value.empty();
    return m;
}

// "--chip", "--lpt2": the option a match is, with its number.
std::string name_of(const Match& m) {
    std::string name(m.option->name);
    if (m.option->numbered != 0) name += static_cast<char>('1' + m.index);
    return name;
}

// The option the argument is, or why it is none.
std::variant<Match, OptionError> find_option(std::string_view arg) {
    for (const HostOption& option : kOptions) {
        const Match m = match(option, arg);
        if (!m.option) continue;
        if (m.lacks_value) {
            const std::string name = name_of(m);
            const std::string takes = name + " takes =" + std::string(option.value);
            if (option.choices)
                return OptionError{takes + ": " + option.choices() + " (try --help)"};
            return OptionError{takes + ", as in " + name + "=" + std::string(option.example) +
                               " (try --help)"};
        }
        return m;
    }
    return OptionError{"unknown option " + std::string(arg) + " (try --help)"};
}

// How the help lists an option: "--cp437", "--lpt1=DEVICE .. --lpt4=DEVICE".
std::string shown_name(const HostOption& option) {
    const std::string value = option.value.empty() ? "" : "=" + std::string(option.value);
    const std::string name(option.name);
    if (option.numbered == 0) return name + value;
    return name + "1" + value + " .. " + name + std::to_string(option.numbered) + value;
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
    constexpr std::string_view kOperations = "PRCZL", kMemories = "FE123Z", kPorts = "1234";
    const auto in = [](std::string_view set, std::uint8_t c) {
        return set.find(static_cast<char>(c)) != std::string_view::npos;
    };
    const front::CommandFields f = front::command_fields(tail);
    if (f.slash != '/' || !in(kOperations, f.op_letter) || !in(kMemories, f.mem_letter) ||
        !in(kPorts, f.port_digit))
        return std::string::npos;
    return f.name_at;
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
    std::vector<std::pair<std::string, std::string>> given;  // each option's name, its argument
    std::size_t i = 0;
    for (; i < args.size() && args[i].starts_with("--"); ++i) {
        const auto found = find_option(args[i]);
        if (const auto* error = std::get_if<OptionError>(&found)) return *error;
        const Match& m = std::get<Match>(found);
        if (!m.option->set) {
            ++i;
            break;
        }
        // Given once, as a device option is: a later one silently winning hides a mistake.
        const std::string name = name_of(m);
        for (const auto& [earlier, arg] : given)
            if (earlier == name)
                return OptionError{name + " is given more than once (" + arg + ", " + args[i] +
                                   "): give it once"};
        given.emplace_back(name, args[i]);
        if (auto error = m.option->set(options, m.index, m.value)) return *error;
    }
    if (options.ihex && options.raw) return OptionError{"--ihex and --raw exclude each other"};
    if (auto error = check_xtal(options)) return *error;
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

std::string host_option_help() {
    std::string text;
    for (const HostOption& option : kOptions) {
        add_help_row(text, 2, shown_name(option), option.help());
        if (option.more) text += option.more();
    }
    return text;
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
