#include "command/dispatch.h"

#include <cstdlib>

#include "calibration/calibration.h"
#include "command/command_line.h"
#include "link/instructions.h"
#include "ops/operations.h"
#include "run/exits.h"

namespace kelpor::command {
namespace {

bool names_a_memory(const RunState& s) { return s.mem_letter == 'F' || s.mem_letter == 'E'; }

using Operation = void (*)(Run&);

// The operation the command names; nullptr where it takes no such memory letter.
Operation operation_of(const RunState& s) {
    if (s.op_letter == 'Z' && s.mem_letter == 'Z') return ops::erase_operation;
    if (s.op_letter == 'R' && names_a_memory(s)) return ops::read_operation;
    if (s.op_letter == 'L') return ops::lock_bits_operation;
    if (s.op_letter == 'P' && names_a_memory(s)) return ops::program_operation;
    if (s.op_letter == 'C' && names_a_memory(s)) return ops::compare_operation;
    return nullptr;
}

// Where the user leaves the part to be found, it is found before the operation, and the memory
// fitted to it.
void find_chip_part(Run& run) {
    if (!run.state.find_part) return;
    link::find_chip_part(run);
    fit_memory_to_part(run);
}

}  // namespace

void run_program(Run& run) {
    if (run.platform.command_tail().empty()) show_help_and_exit(run);
    copy_lpt_table(run);
    parse_command_line(run);
    calibration::calibrate_delay(run);
    apply_default_file_name(run);
    dispatch_operation(run);
}

void identify_program(Run& run, std::size_t lpt) {
    copy_lpt_table(run);
    select_port(run, lpt);
    calibration::calibrate_delay(run);
    ops::identify_operation(run);
}

void dispatch_operation(Run& run) {
    const RunState& s = run.state;
    const Operation operation = operation_of(s);
    if (!operation) {
        run.platform.note(memory_refusal(s.op_letter, shown_byte(s.mem_letter)));
        show_help_and_exit(run);
    }
    find_chip_part(run);
    operation(run);
    std::abort();  // each operation ends the run through exit_program: never here
}

}  // namespace kelpor::command
