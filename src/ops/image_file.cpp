#include "ops/image_file.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "link/instructions.h"
#include "link/port_lines.h"
#include "run/console.h"
#include "run/exits.h"
#include "run/messages.h"

namespace kelpor::ops {
namespace {

constexpr std::string_view kIoErrorMessages[] = {msg_io_error_1, msg_io_error_2, msg_io_error_3,
                                                 msg_io_error_4};

}  // namespace

void io_error_exit(Run& run, std::uint8_t error) {
    print_text(run, kIoErrorMessages[error - 1]);
    if ((run.state.port_shadow & link::kReset) != 0) link::release_port(run);
    exit_program(run, error);
}

// An empty file is refused: there would be nothing to program or compare, and a run that did
// nothing must not look like one that succeeded.
void load_image_file(Run& run) {
    RunState& s = run.state;
    const auto handle = run.platform.open_file(s.file_name.data());
    if (!handle) io_error_exit(run, kExitOpenError);
    s.file_handle = *handle;
    const auto count = run.platform.read_file(s.file_handle, s.image_buffer.data(), s.image_size);
    if (!count) io_error_exit(run, kExitReadError);
    if (*count == 0) {
        run.platform.note(std::string(s.file_name.data()) + ": the image is empty");
        io_error_exit(run, kExitReadError);
    }
    s.byte_count = std::min(*count, s.image_size);
    run.platform.close_file(s.file_handle);
}

void create_image_file(Run& run) {
    RunState& s = run.state;
    const auto handle = run.platform.create_file(s.file_name.data());
    if (!handle) io_error_exit(run, kExitCreateError);
    s.file_handle = *handle;
}

// The platform puts a created file in place only when it is closed, so a failed close is a
// failed write: the file did not reach the disk. A chip in programming mode is let go before the
// close, so that a port that fails in its release leaves the target as it was; the shadow then
// says the lines are low, so that a failed close does not release the port again.
void write_image_file(Run& run) {
    RunState& s = run.state;
    const auto written =
        run.platform.write_file(s.file_handle, s.image_buffer.data(), s.image_size);
    if (!written || *written != s.image_size) io_error_exit(run, kExitWriteError);
    if ((s.port_shadow & link::kReset) != 0) {
        link::release_port(run);
        s.port_shadow = 0;
    }
    if (!run.platform.close_file(s.file_handle)) io_error_exit(run, kExitWriteError);
}

}  // namespace kelpor::ops
