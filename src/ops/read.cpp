#include "base/console.h"
#include "base/exits.h"
#include "base/messages.h"
#include "link/instructions.h"
#include "link/release.h"
#include "ops/crc16.h"
#include "ops/image_file.h"
#include "ops/operations.h"
#include "ops/steps.h"

namespace kelpor::ops {

void read_chip_into_buffer(Run& run) {
    RunState& s = run.state;
    s.byte_count = s.image_size;
    print_progress_ruler(run);
    link::enter_programming_mode(run);
    for (s.address = 0; s.address < s.byte_count;) {
        link::read_memory_byte(run);
        s.image_buffer[s.address] = s.spi_in;
        advance_address(run, '*');
    }
}

void read_operation(Run& run) {
    print_operation_header(run);
    read_chip_into_buffer(run);
    print_cr(run);
    save_image_file(run);
    print_text(run, msg_operation_completed);
    report_crc16(run);
    link::release_and_exit(run);
}

}  // namespace kelpor::ops
