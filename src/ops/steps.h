// Steps that program, read and compare share: the start with an image file, and the walk
// from one address to the next with its progress mark.
#pragma once

#include <cstdint>

#include "base/console.h"
#include "link/instructions.h"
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

// The next address, with a mark after every 256 bytes.
inline void advance_address(Run& run, std::uint8_t mark) {
    ++run.state.address;
    if ((run.state.address & 0xFF) == 0) print_char(run, mark);
}

}  // namespace kelpor::ops
