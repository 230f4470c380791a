// Reading the command "/ABC file": operation letter, memory letter or lock level, port digit,
// file name. Letters are folded to upper case, blanks are skipped between the fields and
// dropped from the name. A command that does not fit ends the run with the help screen, and a
// note (Platform::note) says which field is wrong and what it may be; so does one that moves the
// data EEPROM of a part that has none. F is the part's code flash, of the part's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "run/run_state.h"

namespace kelpor::command {

void copy_lpt_table(Run& run);
void parse_command_line(Run& run);  // returns only with every field valid
// image_size for the memory letter on RunState::part; a data EEPROM command for a part without
// one is refused (help screen, exit 7). Part of parsing, and again once the part is found.
void fit_memory_to_part(Run& run);
// LPT1 to LPT4 (lpt 0 to 3) as the run's port, and its programmer where one stands behind it;
// an absent one ends the run (port-not-available message, help screen, exit 8).
void select_port(Run& run, std::size_t lpt);
void apply_default_file_name(Run& run);

// What a command tail names, read as parse_command_line reads it (each field after any blanks,
// letters folded as it folds them, CR past the tail's end), for the host, which must know it
// before the program runs: the host reads the tail once, and each of its sites takes this.
struct CommandPreview {
    // The printer port named by the digit after the slash and the two letters (0 for LPT1),
    // whatever the letters are; nullopt when the tail names none.
    std::optional<std::size_t> port;
    // Where the program takes its file name from in the tail: after the slash, an operation
    // letter, a memory letter or lock level and the port digit. npos where the program stops
    // before a name (a command it does not take, the cable diagram).
    std::size_t name_at = std::string::npos;
    // The file its run opens or creates (program, compare, read), as apply_default_file_name
    // leaves it: blanks dropped, a to z folded, up to a NUL, TEMP.BIN for none. nullopt when
    // the operation takes no file or the tail is malformed before the name.
    std::optional<std::string> file;
    // The same name as the user typed it, its letters unfolded; nullopt also for none.
    std::optional<std::string> typed_file;
};
CommandPreview preview_command(std::span<const std::uint8_t> tail);

// Why `memory` (as a note shows it) is no memory letter for the operation `op`:
// "R reads F or E, not Z".
std::string memory_refusal(std::uint8_t op, std::string_view memory);

// A byte of the command as a note shows it: a printable character as the program reads it
// (letters a to z in upper case), any other byte in hex ("09h").
std::string shown_byte(std::uint8_t c);

}  // namespace kelpor::command
