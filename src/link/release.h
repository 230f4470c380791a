// The end of every operation that drove the chip: lines low and a long delay, so the target
// leaves reset and runs again, then the exit.
#pragma once

#include <cstdint>

#include "run/exit_codes.h"
#include "run/run_state.h"

namespace kelpor::link {

[[noreturn]] void release_and_exit(Run& run, std::uint8_t code = kExitOk);

}  // namespace kelpor::link
