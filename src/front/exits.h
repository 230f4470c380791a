// The ways a run ends. None of them returns: each ends through the platform's terminate.
#pragma once

#include <cstdint>

#include "front/exit_codes.h"
#include "front/run_state.h"

namespace kelpor::front {

[[noreturn]] void exit_program(Run& run, std::uint8_t code);

// The help screen; exit 0 when the command tail holds nothing but blanks, 7 otherwise.
[[noreturn]] void show_help_and_exit(Run& run);

// Port lines low and a long delay, so the target runs again; then the exit.
[[noreturn]] void release_and_exit(Run& run, std::uint8_t code = kExitOk);

}  // namespace kelpor::front
