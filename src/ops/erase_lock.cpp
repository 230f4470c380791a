#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "link/instructions.h"
#include "link/release.h"
#include "ops/gone_out_note.h"
#include "ops/operations.h"
#include "run/console.h"
#include "run/exits.h"
#include "run/messages.h"

namespace kelpor::ops {
namespace {

// The levels in the order of the part's lock_levels: LB1; LB1 and LB2; LB1, LB2 and LB3.
struct LockLevel {
    std::uint8_t letter;
    std::string_view message;
};

constexpr LockLevel kLockLevels[] = {
    {'1', msg_lb1},
    {'2', msg_lb12},
    {'3', msg_lb123},
};

// The level's lock bytes, as the part takes them: one write each, in order.
void send_lock_level(Run& run, std::size_t level) {
    const parts::LockLevel& bytes = run.state.part->lock_levels[level];
    for (std::size_t i = 0; i < bytes.count; ++i) link::send_write_lock_bits(run, bytes.bytes[i]);
}

}  // namespace

std::string wrong_lock_level(std::string_view level) {
    return "lock level " + std::string(level) + ": give 1, 2 or 3";
}

void erase_operation(Run& run) {
    print_text(run, msg_banner);
    print_port(run);
    print_text(run, msg_file_label);
    print_name(run);
    print_text(run, msg_erasing);
    GoneOutNote gone_out(run);
    link::enter_programming_mode(run);
    link::send_chip_erase(run);
    gone_out.dismiss();
    print_text(run, msg_operation_completed);
    print_crlf(run);
    link::release_and_exit(run);
}

void lock_bits_operation(Run& run) {
    print_text(run, msg_banner);
    print_port(run);
    for (std::size_t i = 0; i < std::size(kLockLevels); ++i) {
        const LockLevel& level = kLockLevels[i];
        if (level.letter != run.state.mem_letter) continue;
        print_text(run, msg_programming_lock_bits);
        print_text(run, level.message);
        GoneOutNote gone_out(run);
        link::enter_programming_mode(run);
        send_lock_level(run, i);
        gone_out.dismiss();
        print_text(run, msg_lock_bits_programmed);
        link::release_and_exit(run);
    }
    // Here mem_letter is one of the memories, F, E or Z.
    run.platform.note(wrong_lock_level(std::string(1, static_cast<char>(run.state.mem_letter))));
    print_text(run, msg_wrong_lock_bits);
    exit_program(run, kExitRejected);
}

}  // namespace kelpor::ops
