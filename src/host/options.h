// The host's own command-line options, listed once, in the table of options.cpp: each one's
// name, the form of its value, its help and what it sets. Parsing, the host help and the
// messages are made from that table:
//   --lpt1=DEVICE .. --lpt4=DEVICE   what stands behind LPT1 to LPT4 (host/devices.h: none,
//                                    sim[:PATH][,OPTION...], /dev/parportN, gpio:CHIP[,...])
//   --cp437    console bytes unchanged (default: code page 437 shown as UTF-8)
//   --ihex     image files are Intel HEX, read and written; --raw: raw both ways, no detection
//   --chip=NAME  the part in the socket, one of the parts' rows (parts/parts.h) in any case;
//                auto: found by the program before the command runs
//   --xtal=FREQ  its crystal (12MHz, 11.0592MHz, 24000000): SCK phases from its data sheet
//   --log=FILE  every instruction sent on the run's port and what came back, whatever stands
//               behind it (host/instruction_log.h)
//   --identify  the chip behind the first port given (LPT1 unless --lptN names one) asked what
//               it is; no command
//   --help (also -h and -?), --version (also -V), and -- (the end of the host options)
// Options come first; the first argument that does not begin with "--" and is no short name of
// one (or a lone "--") starts the program's own command. An argument holding a carriage return
// is refused: a command tail ends at its CR, so the rest would silently be dropped. So is a
// blank inside the file name of an argument: the program drops blanks, so "my file.bin" would
// name MYFILE.BIN. Blanks between arguments keep their meaning: a name split over arguments is
// joined, and the words it was joined from are kept for a note. Each option may be given once
// (--lpt1 and --lpt2 are two).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "command/command_line.h"
#include "parts/parts.h"

namespace kelpor::host {

struct HostOptions {
    const parts::Part* chip = &parts::default_part();  // --chip's; with auto, the one assumed
    bool find_chip = false;                            // --chip=auto: the part is found
    std::optional<std::uint32_t> xtal_hz;              // --xtal's, in hertz
    std::optional<std::string> log;                    // --log's file
    bool cp437 = false;
    bool ihex = false;
    bool raw = false;
    bool help = false;
    bool version = false;
    bool identify = false;  // --identify: the chip asked what it is, on preview.port
    std::array<std::optional<std::string>, 4> lpt;  // DEVICE for LPT1..4, when given
    std::vector<std::string> command;               // the program's arguments
    // What the command names (its port, its file, where the name begins), read once: every
    // host site takes it from here.
    command::CommandPreview preview;
    // Arguments of the command that the host would have taken as its own options, had they
    // come first: the user is told, since the program reads them as part of the command.
    std::vector<std::string> misplaced;
    // The parts of the arguments that make up the command's file name, one per argument.
    std::vector<std::string> name_words;
};

struct OptionError {
    std::string message;  // one line, for stderr
};

std::variant<HostOptions, OptionError> parse_host_options(const std::vector<std::string>& args);

// The rows of the host help that list the options (and under --lptN, the devices), each line
// ending in CR LF.
std::string host_option_help();

// One blank, the arguments joined by single blanks, then CR; empty when there are none.
std::vector<std::uint8_t> build_command_tail(const std::vector<std::string>& command);

}  // namespace kelpor::host
