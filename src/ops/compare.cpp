#include "front/console.h"
#include "front/exits.h"
#include "front/messages.h"
#include "link/instructions.h"
#include "ops/byte_loop.h"
#include "ops/crc16.h"
#include "ops/image_file.h"
#include "ops/operations.h"

namespace kelpor::ops {
namespace {

// The first difference, with address still on it: where, the chip's byte, the file's byte.
[[noreturn]] void report_difference(Run& run) {
    const RunState& s = run.state;
    const bool flash = s.mem_letter == 'F';
    front::print_text(run, flash ? msg_flash_compare_error : msg_e2prom_compare_error);
    print_address(run);
    front::print_text(run, flash ? msg_flash_label : msg_e2prom_label);
    front::print_hex_byte(run, s.spi_in);
    front::print_text(run, msg_file_byte_label);
    front::print_hex_byte(run, s.image_buffer[s.address]);
    front::print_cr(run);
    front::print_lf(run);
    front::release_and_exit(run, kExitDifferent);
}

}  // namespace

void compare_operation(Run& run) {
    RunState& s = run.state;
    begin_with_image_file(run);
    for (s.address = 0; s.address < s.byte_count;) {
        link::read_memory_byte(run);
        if (s.spi_in != s.image_buffer[s.address]) report_difference(run);
        advance_address(run, '*');
    }
    front::print_text(run, msg_compare_ok);
    report_crc16(run);
    front::release_and_exit(run);
}

}  // namespace kelpor::ops
