#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "link/instructions.h"
#include "ops/crc16.h"
#include "ops/image_file.h"
#include "ops/operations.h"
#include "ops/steps.h"
#include "run/console.h"
#include "run/exits.h"
#include "run/messages.h"

namespace kelpor::ops {
namespace {

// A blank chip reads nothing but FFh, and so do a missing one and one locked with LB2; a MISO
// line held low reads nothing but 00h. The user hears what to check once the image is in place.
void note_uniform_read(Run& run) {
    const RunState& s = run.state;
    const auto image = std::span(s.image_buffer).first(s.image_size);
    const std::uint8_t first = image.front();
    if (!std::ranges::all_of(image, [first](std::uint8_t byte) { return byte == first; })) return;
    const std::string note = uniform_read_note(run, first);
    if (!note.empty()) run.platform.note(std::string(s.file_name.data()) + ": " + note);
}

}  // namespace

void read_chip_into_buffer(Run& run) {
    RunState& s = run.state;
    s.byte_count = s.image_size;
    print_progress_ruler(run);
    link::enter_programming_mode(run);
    link::on_the_way_of(run).ahead_address = 0;
    for (s.address = 0; s.address < s.byte_count;) {
        take_next_read(run);
        s.image_buffer[s.address] = s.spi_in;
        advance_address(run, '*');
    }
}

void read_operation(Run& run) {
    print_operation_header(run);
    create_image_file(run);
    read_chip_into_buffer(run);
    print_cr(run);
    write_image_file(run);  // the port released before the file is in place
    note_uniform_read(run);
    print_text(run, msg_operation_completed);
    report_crc16(run);
    exit_program(run, kExitOk);
}

}  // namespace kelpor::ops
