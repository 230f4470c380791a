// Reading the command "/ABC file": operation letter, memory letter or lock level, port digit,
// file name. Letters are folded to upper case, blanks are skipped between the fields and
// dropped from the name. A command that does not fit ends the run with the help screen.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/run_state.h"

namespace kelpor::front {

inline constexpr std::size_t kMaxFileName = 20;

void copy_lpt_table(Run& run);
void parse_command_line(Run& run);  // returns only with every field valid
void apply_default_file_name(Run& run);

// The file a command tail has its run open or create (program, compare, read), read as
// parse_command_line and apply_default_file_name read it: blanks dropped, a to z folded, up to
// a NUL, TEMP.BIN for none. nullopt when the operation takes no file or the tail is malformed
// before the name. For the host, which must know the file before the ports open.
std::optional<std::string> command_file_name(std::span<const std::uint8_t> tail);

}  // namespace kelpor::front
