// Every text the program shows, byte for byte. Screens are code page 437; the other messages
// are printable ASCII, CR and LF. None holds a "$".
#pragma once

#include <string_view>

namespace kelpor {

// These three are only declared here because messages.cpp builds their bytes from the drawn rows.
// Each begins with CR LF, and the banner ends in "Port:" so that the port digits can follow at
// once.
extern const std::string_view msg_help_screen;
extern const std::string_view msg_cable_diagram;
extern const std::string_view msg_banner;

// The leading CR returns to the start of the current line, so the text overwrites what stands
// there.
inline constexpr std::string_view msg_port_not_available =
    "\r>>> ERROR >>> Printer Port Selected is NOT Available.";
inline constexpr std::string_view msg_default_file_warning =
    "\r\n>>  WARNING: File not specified, using TEMP.BIN <<";
inline constexpr std::string_view msg_timer_not_supported = "Timer Not Supported in your Machine.";
// From here to msg_mem_eeprom are the pieces of print_operation_header. Their spaces are the only
// separators, as in "Port:0378  File: TEMP.BIN  Program --> Flash ".
inline constexpr std::string_view msg_file_label = "  File: ";
inline constexpr std::string_view msg_dir_program = "  Program --> ";
inline constexpr std::string_view msg_dir_read = "  <-- Read ";
inline constexpr std::string_view msg_dir_compare = "  <-- Compare --> ";
inline constexpr std::string_view msg_mem_flash = "Flash ";
inline constexpr std::string_view msg_mem_eeprom = "Eeprom ";
inline constexpr std::string_view msg_crc_label = "Data Memory CRC16: ";
inline constexpr std::string_view msg_io_error_1 =
    ">>> I/O Error #1. File not found or without access rights.\r\n";
inline constexpr std::string_view msg_io_error_2 =
    ">>> I/O Error #2. File Reading error. No further details.\r\n";
inline constexpr std::string_view msg_io_error_3 =
    ">>> I/O Error #3. File Creation error. No further details.\r\n";
inline constexpr std::string_view msg_io_error_4 = ">>> I/O Error #4. File Write error.\r\n";
inline constexpr std::string_view msg_programming_ok = "Memory Programming Ok.  ";
// The 80 is plain text, not taken from kRetryBudget, so a change to that constant does not reach
// this message.
inline constexpr std::string_view msg_retries_exceeded =
    "\r>>> ERROR. Exceeded 80 retries at address: ";
inline constexpr std::string_view msg_operation_completed = "Operation Completed. ";
inline constexpr std::string_view msg_compare_ok = "\rFlash Compares File OK.  ";
inline constexpr std::string_view msg_flash_compare_error = "\rFlash Compare Error. Address:";
inline constexpr std::string_view msg_e2prom_compare_error = "\rE2prom Compare Error. Address:";
inline constexpr std::string_view msg_flash_label = " Flash:";
inline constexpr std::string_view msg_e2prom_label = " E2prom:";
inline constexpr std::string_view msg_file_byte_label = " File:";
inline constexpr std::string_view msg_erasing = "\rErasing Flash & Eeprom. ";
inline constexpr std::string_view msg_programming_lock_bits = "\rProgramming Lock Bits ";
// The lock messages end in LF CR, the reverse of the CR LF used elsewhere; code that looks for a
// CR LF pair will not find one here.
inline constexpr std::string_view msg_lb1 = "LB1.\n\r";
inline constexpr std::string_view msg_lb12 = "LB1 + LB2.\n\r";
inline constexpr std::string_view msg_lb123 = "LB1 + LB2 + LB3.\n\r";
inline constexpr std::string_view msg_wrong_lock_bits = "Wrong Lock Bits entry.\n\r";
inline constexpr std::string_view msg_lock_bits_programmed = "Lock Bits Programmed.\n\r";

// Indexed by a value from 0 to 15, so the order of the digits is what makes the hex output right.
inline constexpr std::string_view hex_digits = "0123456789ABCDEF";
// msg_default_file_warning spells this name out again, so the two have to change together.
inline constexpr std::string_view default_file_name = "TEMP.BIN";

}  // namespace kelpor
