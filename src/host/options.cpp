#include "host/options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "host/devices.h"
#include "host/help.h"
#include "text/number.h"
#include "text/option_list.h"

namespace kelpor::host {
namespace {

// What an option sets; `index` is the N of a numbered option less one (0 for --lpt1), `value`
// what follows its "=". A value it does not take is refused, with the reason.
using Setter = std::optional<OptionError> (*)(HostOptions& options, std::size_t index,
                                              std::string_view value);

struct HostOption {
    // "--cp437"; the stem of a numbered option, "--lpt", and its count (4: a digit from 1 to
    // 4); the form of its value after "=": "DEVICE"; empty: none.
    text::OptionName option;
    std::string_view example;  // a value, for the message on an option given without one
    // Its help, wrapped at 80 columns and where it holds a line break.
    HelpText help;
    Setter set;                          // null: the end of the host options
    std::string (*more)() = nullptr;     // lines after the option's row in the help
    std::string (*choices)() = nullptr;  // every value, for that message instead of the example
    // The short words that are the option too ("-h"), each a word of its own.
    std::array<std::string_view, 2> short_names{};
};

std::optional<OptionError> set_log(HostOptions& o, std::size_t, std::string_view path) {
    o.log = path;
    return std::nullopt;
}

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
// A crystal the chosen part runs at: from text::kSlowestXtalHz to the part's fastest; with
// --chip=auto, to the fastest of the part it takes where none answers.
std::optional<OptionError> check_xtal(const HostOptions& o) {
    if (!o.xtal_hz) return std::nullopt;
    if (*o.xtal_hz < text::kSlowestXtalHz)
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
    {{"--lpt", "DEVICE", 4}, "sim", "what stands behind LPT1 to LPT4:", set_lpt, device_lines},
    {{"--chip", "NAME"}, "", chip_help, set_chip, nullptr, chip_names},
    {{"--xtal", "FREQ"},
     "12MHz",
     "the chip's crystal (12MHz, 11.0592MHz or 24000000): each SCK phase is then the part's\n"
     "minimum at it and a tenth more, instead of the calibrated delays",
     set_xtal},
    {{"--log", "FILE"},
     "kelpor.log",
     "every instruction sent on the run's port and what came back, one line each, whatever\n"
     "stands behind the port",
     set_log},
    {{"--cp437"}, "", "console bytes unchanged (default: as UTF-8)", set_flag<&HostOptions::cp437>},
    {{"--ihex"}, "", "image files are Intel HEX, read and written", set_flag<&HostOptions::ihex>},
    {{"--raw"},
     "",
     "image files are raw bytes (default: a file that begins like an Intel HEX record is one)",
     set_flag<&HostOptions::raw>},
    {{"--identify"},
     "",
     "ask the chip what it is (part, signature, lock bits) and change nothing; no command: the\n"
     "first port given by --lptN, else LPT1",
     set_flag<&HostOptions::identify>},
    {{"--help"}, "", "this screen", set_flag<&HostOptions::help>, nullptr, nullptr, {"-h", "-?"}},
    {{"--version"}, "", "the version", set_flag<&HostOptions::version>, nullptr, nullptr, {"-V"}},
    {{"--"},
     "",
     "the end of the host options: the command follows, even one that begins with --",
     nullptr},
};

constexpr auto kNames = text::option_names(kOptions, &HostOption::option);

// "--lpt1 takes =DEVICE, as in --lpt1=sim (try --help)": an option given without its value.
OptionError lacks_value(const HostOption& option, std::size_t number) {
    const std::string name = text::option_name(option.option, number);
    const std::string takes = name + " takes =" + std::string(option.option.value);
    if (option.choices) return OptionError{takes + ": " + option.choices() + " (try --help)"};
    return OptionError{takes + ", as in " + name + "=" + std::string(option.example) +
                       " (try --help)"};
}

OptionError refused(const text::OptionRefusal& refusal) {
    switch (refusal.fault) {
        case text::OptionFault::lacks_value:
            return lacks_value(kOptions[refusal.row], refusal.number);
        case text::OptionFault::given_twice:
            // Given once, as a device option is: a later one silently winning hides a mistake.
            return OptionError{text::option_name(kNames[refusal.row], refusal.number) +
                               " is given more than once (" + std::string(refusal.earlier) + ", " +
                               std::string(refusal.item) + "): give it once"};
        default:
            return OptionError{"unknown option " + std::string(refusal.item) + " (try --help)"};
    }
}

// What the option an argument is sets; an empty value is none.
std::optional<OptionError> apply(HostOptions& options, const text::OptionItem& item) {
    const HostOption& option = kOptions[item.row];
    if (!option.option.value.empty() && item.value.empty()) return lacks_value(option, item.number);
    return option.set(options, item.number, item.value);
}

// How the help lists an option: "--cp437", "--lpt1=DEVICE .. --lpt4=DEVICE", "--help, -h, -?".
std::string shown_name(const HostOption& row) {
    const text::OptionName& option = row.option;
    const std::string value = option.value.empty() ? "" : "=" + std::string(option.value);
    const std::string name(option.name);
    if (option.numbered != 0)
        return name + "1" + value + " .. " + name + std::to_string(option.numbered) + value;
    std::string shown = name + value;
    for (const std::string_view short_name : row.short_names)
        if (!short_name.empty()) shown += ", " + std::string(short_name);
    return shown;
}

// The argument, or the long name of the short one it is ("-h" is "--help").
std::string long_form(const std::string& arg) {
    for (const HostOption& option : kOptions)
        for (const std::string_view short_name : option.short_names)
            if (!short_name.empty() && arg == short_name) return std::string(option.option.name);
    return arg;
}

// The argument with each CR written as \r.
std::string shown(const std::string& arg) {
    std::string text;
    for (char c : arg) text += c == '\r' ? std::string("\\r") : std::string(1, c);
    return text;
}

// An argument the host would take as one of its options, had it come first.
bool is_host_option(const std::string& word) {
    const std::string arg = long_form(word);
    if (!arg.starts_with("--")) return false;
    const auto read = text::match_option(kNames, arg);
    const auto* item = std::get_if<text::OptionItem>(&read);
    if (!item || !kOptions[item->row].set) return false;
    HostOptions alone;
    return !apply(alone, *item) && !check_xtal(alone);
}

// The file name of the command, taken from its arguments: refused where an argument holds a
// blank in it (the program drops blanks, so the name would be another file's), else the parts
// of the arguments that make it up go to `words`. Blanks before the name, in the argument that
// holds the port digit, only separate the fields.
std::optional<OptionError> check_file_name(const std::vector<std::string>& command,
                                           std::size_t name_at, std::vector<std::string>& words) {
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

// --identify asks on the first port an --lptN= gives (LPT1 where none does), and takes no
// command.
std::variant<HostOptions, OptionError> identify_options(HostOptions options) {
    if (!options.command.empty())
        return OptionError{"--identify takes no command (\"" + options.command.front() +
                           "\" follows it): it only asks the chip what it is"};
    if (options.help) return OptionError{"--identify and --help exclude each other"};
    std::size_t lpt = 0;
    while (lpt < options.lpt.size() && !options.lpt[lpt]) ++lpt;
    options.preview.port = lpt < options.lpt.size() ? lpt : 0;
    return options;
}

}  // namespace

std::variant<HostOptions, OptionError> parse_host_options(const std::vector<std::string>& args) {
    HostOptions options;
    text::OptionReader reader(kNames);
    std::size_t i = 0;
    // The reader keeps what it read, for an option given twice: the words outlive it.
    std::vector<std::string> words(args.size());
    std::transform(args.begin(), args.end(), words.begin(), long_form);
    for (; i < words.size() && words[i].starts_with("--"); ++i) {
        const text::OptionRead read = reader.read(words[i]);
        if (const auto* refusal = std::get_if<text::OptionRefusal>(&read)) return refused(*refusal);
        const auto& item = std::get<text::OptionItem>(read);
        if (!kOptions[item.row].set) {
            ++i;
            break;
        }
        if (auto error = apply(options, item)) return *error;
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
    if (options.identify) return identify_options(std::move(options));
    options.preview = command::preview_command(build_command_tail(options.command));
    if (auto error = check_file_name(options.command, options.preview.name_at, options.name_words))
        return *error;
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
