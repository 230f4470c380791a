#include <algorithm>
#include <span>
#include <string>

#include "link/instructions.h"
#include "link/release.h"
#include "ops/crc16.h"
#include "ops/image_file.h"
#include "ops/operations.h"
#include "ops/steps.h"
#include "run/console.h"
#include "run/exits.h"
#include "run/messages.h"

namespace kelpor::ops {
namespace {

// A difference where every byte read, up to it and with it, is FFh or every one 00h: what to
// check, where that may be because no chip answers.
void note_uniform_compare(Run& run) {
    const RunState& s = run.state;
    const auto matched = std::span(s.image_buffer).first(s.address);
    if (!std::ranges::all_of(matched, [&s](std::uint8_t byte) { return byte == s.spi_in; })) return;
    const std::string note = uniform_read_note(run, s.spi_in);
    if (!note.empty()) run.platform.note(note);
}

// The first difference, with address still on it: where, the chip's byte, the file's byte. The
// reads sent ahead of it are let through unseen as the port is released.
[[noreturn]] void report_difference(Run& run) {
    const RunState& s = run.state;
    const bool flash = s.mem_letter == 'F';
    print_text(run, flash ? msg_flash_compare_error : msg_e2prom_compare_error);
    print_hex_word(run, s.address);
    print_text(run, flash ? msg_flash_label : msg_e2prom_label);
    print_hex_byte(run, s.spi_in);
    print_text(run, msg_file_byte_label);
    print_hex_byte(run, s.image_buffer[s.address]);
    print_cr(run);
    print_lf(run);
    note_uniform_compare(run);
    link::release_and_exit(run, kExitDifferent);
}

}  // namespace

void compare_operation(Run& run) {
    RunState& s = run.state;
    begin_with_image_file(run);
    link::on_the_way_of(run).ahead_address = 0;
    for (s.address = 0; s.address < s.byte_count;) {
        take_next_read(run);
        if (s.spi_in != s.image_buffer[s.address]) report_difference(run);
        advance_address(run, '*');
    }
    print_text(run, msg_compare_ok);
    report_crc16(run);
    link::release_and_exit(run);
}

}  // namespace kelpor::ops
