// The five chip operations, and --identify. Each runs to the end of the program: it never
// returns.
#pragma once

#include <string>
#include <string_view>

#include "run/run_state.h"

namespace kelpor::ops {

// Writes each byte of the file once and reads it back until it matches, at most 79 times. A
// part whose byte write only clears bits (RunState::part) is erased first, with a note, and
// an FFh byte is then left as the erase made it, still read back.
[[noreturn]] void program_operation(Run& run);

// The whole memory into image_buffer, with ruler and marks; leaves the chip in programming mode.
void read_chip_into_buffer(Run& run);
[[noreturn]] void read_operation(Run& run);

// The chip against the file, over the file's length; reports the first difference only.
[[noreturn]] void compare_operation(Run& run);

[[noreturn]] void erase_operation(Run& run);
// The level's lock bytes as the part takes them: one write, or one per lock bit, in order.
[[noreturn]] void lock_bits_operation(Run& run);

// What the chip in the socket is, said on the platform's own lines (Platform::tell): the part
// found, its signature and its lock bits where the part reads them; for no answer, what is left
// (an AT89S8252, which has no signature to read, or an empty socket) and how to tell them
// apart. Nothing is erased or written. Exit 0 for a part found, 11 for a signature of no part,
// 12 where no chip answered.
[[noreturn]] void identify_operation(Run& run);

// Why `level` (as a note shows it) is no lock level: "lock level 4: give 1, 2 or 3".
std::string wrong_lock_level(std::string_view level);

}  // namespace kelpor::ops
