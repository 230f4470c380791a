#include "front/exits.h"

#include <algorithm>

#include "front/console.h"
#include "front/messages.h"
#include "link/instructions.h"

namespace kelpor::front {
namespace {

bool tail_is_blank(Run& run) {
    const auto tail = run.platform.command_tail();
    const auto end = std::find(tail.begin(), tail.end(), '\r');
    return std::all_of(tail.begin(), end, [](std::uint8_t c) { return c == ' '; });
}

}  // namespace

void exit_program(Run& run, std::uint8_t code) {
    run.platform.terminate(code);
    throw ProgramExit{code};  // for a platform whose terminate came back after all
}

void show_help_and_exit(Run& run) {
    print_text(run, msg_help_screen);
    exit_program(run, tail_is_blank(run) ? kExitOk : kExitRejected);
}

void release_and_exit(Run& run, std::uint8_t code) {
    link::release_port(run);
    exit_program(run, code);
}

}  // namespace kelpor::front
