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

#include "base/run_state.h"

namespace kelpor::front {

void copy_lpt_table(Run& run);
void parse_command_line(Run& run);  // returns only with every field valid
// image_size for the memory letter on RunState::part; a data EEPROM command for a part without
// one is refused (help screen, exit 7). Part of parsing, and again once the part is found.
void fit_memory_to_part(Run& run);
void apply_default_file_name(Run& run);

// The fields of a command tail as parse_command_line reads them, each after any blanks, letters
// folded as it folds them, CR past the tail's end; and where the file name then begins. For the
// host, which must know what a command names before the program runs.
struct CommandFields {
    std::uint8_t slash;
    std::uint8_t op_letter;
    std::uint8_t mem_letter;
    std::uint8_t port_digit;
    std::size_t name_at;  // index in the tail
};
CommandFields command_fields(std::span<const std::uint8_t> tail);

// The file a command tail has its run open or create (program, compare, read), read as
// parse_command_line and apply_default_file_name read it: blanks dropped, a to z folded, up to
// a NUL, TEMP.BIN for none. nullopt when the operation takes no file or the tail is malformed
// before the name. For the host, which must know the file before the ports open.
std::optional<std::string> command_file_name(std::span<const std::uint8_t> tail);
// The same name as the user typed it, its letters unfolded; nullopt also for none (TEMP.BIN).
std::optional<std::string> typed_file_name(std::span<const std::uint8_t> tail);

// Why `memory` (as a note shows it) is no memory letter for the operation `op`:
// "R reads F or E, not Z".
std::string memory_refusal(std::uint8_t op, std::string_view memory);

// A byte of the command as a note shows it: a printable character as the program reads it
// (letters a to z in upper case), any other byte in hex ("09h").
std::string shown_byte(std::uint8_t c);

// The printer port a command tail names (0 for LPT1): the digit after the slash and the two
// letters; nullopt when the tail names none.
std::optional<std::size_t> named_port(std::span<const std::uint8_t> tail);

}  // namespace kelpor::front
