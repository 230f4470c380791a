// What the byte loops of program, read and compare share.
#pragma once

#include <cstdint>

#include "front/console.h"
#include "link/instructions.h"
#include "ops/image_file.h"

namespace kelpor::ops {

// Header, image file, ruler, programming mode: the start of program and compare. The file is
// loaded before the chip is first driven.
inline void begin_with_image_file(Run& run) {
    front::print_operation_header(run);
    load_image_file(run);
    front::print_progress_ruler(run);
    link::enter_programming_mode(run);
}

// The next address, with a mark after every 256 bytes.
inline void advance_address(Run& run, std::uint8_t mark) {
    ++run.state.address;
    if ((run.state.address & 0xFF) == 0) front::print_char(run, mark);
}

// address as four hexadecimal digits, high byte first.
inline void print_address(Run& run) {
    front::print_hex_byte(run, static_cast<std::uint8_t>(run.state.address >> 8));
    front::print_hex_byte(run, static_cast<std::uint8_t>(run.state.address & 0xFF));
}

}  // namespace kelpor::ops
