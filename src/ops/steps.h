// Steps that program, read and compare share: the start with an image file, the reads of the
// chip's bytes in order (sent ahead of the address being taken, or a page at a time), the walk
// from one address to the next with its progress mark, and what to check when the chip reads
// as if none answered.
#pragma once

#include <cstdint>
#include <string>

#include "link/instructions.h"
#include "link/programmer.h"
#include "ops/image_file.h"
#include "run/console.h"

namespace kelpor::ops {

// Header and image file, then ruler and programming mode: the start of program and compare.
// The file is loaded before the chip is first driven. A note of the operation's own goes
// between the two halves: once the ruler is out, the progress line is being written over, and
// a line on stderr would split it on a terminal.
inline void load_with_header(Run& run) {
    print_operation_header(run);
    load_image_file(run);
}
inline void start_progress(Run& run) {
    print_progress_ruler(run);
    link::enter_programming_mode(run);
}
inline void begin_with_image_file(Run& run) {
    load_with_header(run);
    start_progress(run);
}

// The reads of the addresses from ahead_address up to byte_count, put on their way as far as
// the programmer takes them; their answers are taken in order, one an address. On the lines
// each is read as it is sent, as one read after another.
inline void send_reads_ahead(Run& run) {
    link::OnTheWay& ahead = link::on_the_way_of(run);
    while (ahead.ahead_address < run.state.byte_count && link::room_on_the_way(run)) {
        link::send_read_ahead(run);
        ++ahead.ahead_address;
    }
}

// The byte at address into spi_in, the addresses taken in order from 0: where the memory is
// read a page at a time (link::page_read_size), from the page read as its first byte is
// reached, so that only the pages up to byte_count are read; else from the reads sent ahead.
inline void take_next_read(Run& run) {
    RunState& s = run.state;
    const std::uint16_t page = link::page_read_size(run);
    if (page == 0) {
        send_reads_ahead(run);
        link::take_answer(run);
        return;
    }
    if (s.address % page == 0) link::read_memory_page(run);
    s.spi_in = s.page_buffer[s.address % page];
}

// The next address, with a mark after every 256 bytes.
inline void advance_address(Run& run, std::uint8_t mark) {
    ++run.state.address;
    if ((run.state.address & 0xFF) == 0) print_char(run, mark);
}

// "no chip seems to answer on LPT1; check the chip's power, ...": what to check.
std::string no_answer_advice(const RunState& s);
// For bytes read that are all `read`: FFh, what an open MISO line gives (no chip, no clock, a
// RESET that never rose), as do a blank chip and one locked with LB2; 00h, a MISO held low, or
// a chip whose crystal is too slow for the SCK phases (link::crystal_advice follows).
// "every byte read is FFh: the chip is blank or ..., or no chip seems to answer ...". Empty for
// any other byte.
std::string uniform_read_note(Run& run, std::uint8_t read);

}  // namespace kelpor::ops
