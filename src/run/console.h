// Console output routines. Each byte goes to the platform before the routine returns; none
// changes a RunState field and none can fail.
#pragma once

#include <cstdint>
#include <string_view>

#include "run/run_state.h"

namespace kelpor {

void print_char(Run& run, std::uint8_t byte);
void print_text(Run& run, std::string_view message);
void print_name(Run& run);  // file_name, up to its NUL
void print_hex_byte(Run& run, std::uint8_t value);
void print_hex_word(Run& run, std::uint16_t value);  // four digits, high byte first
void print_port(Run& run);                           // data_port, four digits
void print_cr(Run& run);
void print_lf(Run& run);
void print_crlf(Run& run);
void print_progress_ruler(Run& run);    // one "-" per whole 256 bytes of byte_count, at least one
void print_operation_header(Run& run);  // banner, port, file, direction, memory, CR LF

}  // namespace kelpor
