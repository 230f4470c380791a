// The image between the file and image_buffer. A file error ends the run with its own code
// (1 open, 2 read or empty, 3 create, 4 write); when the chip is in programming mode at that
// moment, the port is released first so that the target is not left in reset.
#pragma once

#include <cstdint>

#include "run/run_state.h"

namespace kelpor::ops {

void load_image_file(Run& run);  // at most image_size bytes; sets byte_count
// A read's file: created before the chip is touched, so that a target that cannot be made ends
// the run there (the platform puts it in place only at the close), then written and closed; a
// chip in programming mode is let go before the close, so that a port that fails in its release
// leaves the target as it was.
void create_image_file(Run& run);  // sets file_handle
void write_image_file(Run& run);   // exactly image_size bytes
[[noreturn]] void io_error_exit(Run& run, std::uint8_t error);

}  // namespace kelpor::ops
