#include <cstdint>
#include <string_view>

#include "front/console.h"
#include "front/exits.h"
#include "front/messages.h"
#include "link/instructions.h"
#include "ops/operations.h"

namespace kelpor::ops {
namespace {

struct LockLevel {
    std::uint8_t letter;
    std::uint8_t lock_byte;  // a 0 in bit 7, 6, 5 programs LB1, LB2, LB3
    std::string_view message;
};

constexpr LockLevel kLockLevels[] = {
    {'1', 0x67, msg_lb1},
    {'2', 0x27, msg_lb12},
    {'3', 0x07, msg_lb123},
};

}  // namespace

void erase_operation(Run& run) {
    front::print_text(run, msg_banner);
    front::print_port(run);
    front::print_text(run, msg_file_label);
    front::print_name(run);
    front::print_text(run, msg_erasing);
    link::enter_programming_mode(run);
    link::send_chip_erase(run);
    front::print_text(run, msg_operation_completed);
    front::print_crlf(run);
    front::release_and_exit(run);
}

void lock_bits_operation(Run& run) {
    front::print_text(run, msg_banner);
    front::print_port(run);
    for (const LockLevel& level : kLockLevels) {
        if (level.letter != run.state.mem_letter) continue;
        front::print_text(run, msg_programming_lock_bits);
        front::print_text(run, level.message);
        link::enter_programming_mode(run);
        link::send_write_lock_bits(run, level.lock_byte);
        front::print_text(run, msg_lock_bits_programmed);
        front::release_and_exit(run);
    }
    front::print_text(run, msg_wrong_lock_bits);
    front::exit_program(run, kExitRejected);
}

}  // namespace kelpor::ops
