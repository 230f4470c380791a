/*
 * Turns text, numbers and run state into bytes for the platform. Text goes out as one span, while
 * names, digits and line ends pass through print_char; a word is split into two bytes and a byte
 * into two hex digits.
 */
#include "run/console.h"

#include <span>

#include "run/messages.h"

namespace kelpor {

void print_char(Run& run, std::uint8_t byte) { run.platform.put_char(byte); }

void print_text(Run& run, std::string_view message) {
    run.platform.put_text(
        std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
}

void print_name(Run& run) {
    for (char c : run.state.file_name) {
        if (c == '\0') break;
        print_char(run, static_cast<std::uint8_t>(c));
    }
}

void print_hex_byte(Run& run, std::uint8_t value) {
    print_char(run, static_cast<std::uint8_t>(hex_digits[value >> 4]));
    print_char(run, static_cast<std::uint8_t>(hex_digits[value & 0x0F]));
}

void print_hex_word(Run& run, std::uint16_t value) {
    print_hex_byte(run, static_cast<std::uint8_t>(value >> 8));
    print_hex_byte(run, static_cast<std::uint8_t>(value & 0xFF));
}

void print_port(Run& run) { print_hex_word(run, run.state.data_port); }

void print_cr(Run& run) { print_char(run, '\r'); }
void print_lf(Run& run) { print_char(run, '\n'); }

void print_crlf(Run& run) {
    print_cr(run);
    print_lf(run);
}

void print_progress_ruler(Run& run) {
    // The shift drops a partial block: 8192 bytes give 32 dashes, 511 give 1, and anything below
    // 256 gives 0, raised to 1 below.
    int blocks = run.state.byte_count >> 8;
    if (blocks == 0) blocks = 1;
    for (int i = 0; i < blocks; ++i) print_char(run, '-');
    // Without an LF the cursor stays on the ruler's line, so the next text overwrites the dashes.
    print_cr(run);
}

void print_operation_header(Run& run) {
    print_text(run, msg_banner);
    print_port(run);
    print_text(run, msg_file_label);
    print_name(run);
    switch (run.state.op_letter) {
        case 'P':
            print_text(run, msg_dir_program);
            break;
        case 'R':
            print_text(run, msg_dir_read);
            break;
        // C and any other letter print as a compare.
        default:
            print_text(run, msg_dir_compare);
            break;
    }
    print_text(run, run.state.mem_letter == 'F' ? msg_mem_flash : msg_mem_eeprom);
    print_cr(run);
    print_lf(run);
}

}  // namespace kelpor
