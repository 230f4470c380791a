#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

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
namespace {

// Nothing but FFh is what a blank chip reads, and also a missing one or one locked with LB2:
// the user hears so once the image is in place.
void note_all_ff_read(Run& run) {
    const RunState& s = run.state;
    const auto image = std::span(s.image_buffer).first(s.image_size);
    if (!std::ranges::all_of(image, [](std::uint8_t byte) { return byte == 0xFF; })) return;
    run.platform.note(std::string(s.file_name.data()) +
                      ": every byte read is FFh; a blank chip reads so, and so do a missing chip "
                      "and one locked with LB2");
}

}  // namespace

void read_chip_into_buffer(Run& run) {
    RunState& s = run.state;
    s.byte_count = s.image_size;
    print_progress_ruler(run);
    link::enter_programming_mode(run);
    s.ahead_address = 0;
    for (s.address = 0; s.address < s.byte_count;) {
        send_reads_ahead(run);
        link::take_answer(run);
        s.image_buffer[s.address] = s.spi_in;
        advance_address(run, '*');
    }
}

void read_operation(Run& run) {
    print_operation_header(run);
    read_chip_into_buffer(run);
    print_cr(run);
    save_image_file(run);
    note_all_ff_read(run);
    print_text(run, msg_operation_completed);
    report_crc16(run);
    link::release_and_exit(run);
}

}  // namespace kelpor::ops
