// Start of a run and the choice of its one operation.
#pragma once

#include "run/run_state.h"

namespace kelpor::command {

// The whole run: help for an empty tail, port table, command, calibration, default name,
// dispatch (the part found first where the run is to find it). Never returns; the run ends through
// Platform::terminate.
[[noreturn]] void run_program(Run& run);

[[noreturn]] void dispatch_operation(Run& run);

// The host's --identify: port table, LPT1 to LPT4 (lpt 0 to 3) as the port, calibration, and
// the chip asked what it is (ops::identify_operation). No command is read.
[[noreturn]] void identify_program(Run& run, std::size_t lpt);

}  // namespace kelpor::command
