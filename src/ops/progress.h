// The byte loops' shared step: move to the next address, with a mark after every 256 bytes.
#pragma once

#include <cstdint>

#include "front/console.h"

namespace kelpor::ops {

inline void advance_address(Run& run, std::uint8_t mark) {
    ++run.state.address;
    if ((run.state.address & 0xFF) == 0) front::print_char(run, mark);
}

inline void print_address(Run& run) {
    front::print_hex_byte(run, static_cast<std::uint8_t>(run.state.address >> 8));
    front::print_hex_byte(run, static_cast<std::uint8_t>(run.state.address & 0xFF));
}

}  // namespace kelpor::ops
