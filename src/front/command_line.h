// Reading the command "/ABC file": operation letter, memory letter or lock level, port digit,
// file name. Letters are folded to upper case, blanks are skipped between the fields and
// dropped from the name. A command that does not fit ends the run with the help screen.
#pragma once

#include "base/run_state.h"

namespace kelpor::front {

inline constexpr std::size_t kMaxFileName = 20;

void copy_lpt_table(Run& run);
void parse_command_line(Run& run);  // returns only with every field valid
void apply_default_file_name(Run& run);

}  // namespace kelpor::front
