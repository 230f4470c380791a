// How a run ends: every exit goes through exit_program, which hands the code to the platform's
// terminate and never returns. Releasing the port first is link's business (release_and_exit).
#pragma once

#include <cstdint>

#include "run/exit_codes.h"
#include "run/run_state.h"

namespace kelpor {

[[noreturn]] void exit_program(Run& run, std::uint8_t code);

// The help screen, then the platform's word after it; exit 0 when the command tail holds
// nothing but blanks, 7 otherwise.
[[noreturn]] void show_help_and_exit(Run& run);

}  // namespace kelpor
