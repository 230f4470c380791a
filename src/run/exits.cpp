/*
 * Ends a run through the platform, with the help screen's exit code chosen from the command tail.
 */
#include "run/exits.h"

#include <algorithm>

#include "run/console.h"
#include "run/messages.h"

namespace kelpor {
namespace {

bool tail_is_blank(Run& run) {
    const auto tail = run.platform.command_tail();
    // Without a CR the whole tail is checked; an empty one counts as blank.
    const auto end = std::find(tail.begin(), tail.end(), '\r');
    return std::all_of(tail.begin(), end, [](std::uint8_t c) { return c == ' '; });
}

}  // namespace

void exit_program(Run& run, std::uint8_t code) { run.platform.terminate(code); }

void show_help_and_exit(Run& run) {
    print_text(run, msg_help_screen);
    run.platform.after_help_screen();
    exit_program(run, tail_is_blank(run) ? kExitOk : kExitRejected);
}

}  // namespace kelpor
