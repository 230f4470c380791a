// Steps that program, read and compare share: the start with an image file, the reads sent
// ahead of the address being taken, and the walk from one address to the next with its
// progress mark.
#pragma once

#include <cstdint>

#include "base/console.h"
#include "link/instructions.h"
#include "link/transport.h"
#include "ops/image_file.h"

namespace kelpor::ops {

// Header, image file, ruler, programming mode: the start of program and compare. The file is
// loaded before the chip is first driven.
inline void begin_with_image_file(Run& run) {
    print_operation_header(run);
    load_image_file(run);
    print_progress_ruler(run);
    link::enter_programming_mode(run);
}

// The reads of the addresses from ahead_address up to byte_count, put on their way as far as
// the transport takes them; their answers are taken in order, one an address. On the lines
// each is read as it is sent, as one read after another.
inline void send_reads_ahead(Run& run) {
    RunState& s = run.state;
    while (s.ahead_address < s.byte_count && link::room_on_the_way(run)) {
        link::send_read_ahead(run);
        ++s.ahead_address;
    }
}

// The next address, with a mark after every 256 bytes.
inline void advance_address(Run& run, std::uint8_t mark) {
    ++run.state.address;
    if ((run.state.address & 0xFF) == 0) print_char(run, mark);
}

}  // namespace kelpor::ops
