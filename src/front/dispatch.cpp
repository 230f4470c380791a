#include "front/dispatch.h"

#include "base/exits.h"
#include "front/command_line.h"
#include "ops/operations.h"
#include "timing/calibration.h"

namespace kelpor::front {
namespace {

bool names_a_memory(const RunState& s) { return s.mem_letter == 'F' || s.mem_letter == 'E'; }

}  // namespace

void run_program(Run& run) {
    if (run.platform.command_tail().empty()) show_help_and_exit(run);
    copy_lpt_table(run);
    copy_chip_part(run);
    parse_command_line(run);
    timing::calibrate_delay(run);
    apply_default_file_name(run);
    dispatch_operation(run);
}

void dispatch_operation(Run& run) {
    const RunState& s = run.state;
    if (s.op_letter == 'Z' && s.mem_letter == 'Z') ops::erase_operation(run);
    if (s.op_letter == 'R' && names_a_memory(s)) ops::read_operation(run);
    if (s.op_letter == 'L') ops::lock_bits_operation(run);
    if (s.op_letter == 'P' && names_a_memory(s)) ops::program_operation(run);
    if (s.op_letter == 'C' && names_a_memory(s)) ops::compare_operation(run);
    run.platform.note(memory_refusal(s.op_letter, shown_byte(s.mem_letter)));
    show_help_and_exit(run);
}

}  // namespace kelpor::front
