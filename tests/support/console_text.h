// Expected console texts built from the catalogue, for the operation tests (and, through
// images.h, the patterned images they are about).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/messages.h"
#include "images.h"
#include "ops/crc16.h"

namespace kelpor::test {

// The operation header for LPT1 at 0378.
inline std::string header(std::string_view file, std::string_view direction, char mem) {
    return std::string(msg_banner) + "0378" + std::string(msg_file_label) + std::string(file) +
           std::string(direction) + std::string(mem == 'F' ? msg_mem_flash : msg_mem_eeprom) +
           "\r\n";
}

// What an absent port shows: its message, then the help screen.
inline std::string absent_port_screen() {
    return std::string(msg_port_not_available) + std::string(msg_help_screen);
}

// A run ended while programming notes the byte writes that had gone out and were not yet read
// back (after the erase, on a part erased first); nothing where it ended between two bytes. As a
// POSIX extended regular expression, for a test that cannot choose where the run ends.
inline std::string writes_gone_out_pattern() {
    return "(kelpor: (the chip was erased, and )?the writes? of [0-9A-F]{4}h( to [0-9A-F]{4}h)? "
           "had gone out to the chip before the run ended: th(at byte|ose bytes) may be "
           "programmed\n)?";
}

// Where no chip seems to answer, the program's advice, and its note on bytes read that are all
// FFh (a blank chip, one locked with LB2, or no chip) or all 00h (MISO held low).
inline std::string no_chip_advice(std::string_view port = "LPT1") {
    return "no chip seems to answer on " + std::string(port) +
           "; check the chip's power, that its crystal runs, its RESET network, the cable and "
           "--chip";
}
inline std::string all_ffh_note(std::string_view port = "LPT1") {
    return "every byte read is FFh: the chip is blank or locked with LB2, or " +
           no_chip_advice(port);
}
inline std::string all_00h_note() { return "every byte read is 00h: " + no_chip_advice(); }
// A program whose first byte never read back as written, reading `read` (FFh or 00h).
inline std::string first_byte_note(std::string_view read = "FFh") {
    return "the first byte never read back as written (it read " + std::string(read) +
           "): a lock bit may keep it from being written (/ZZ1 clears them), or " +
           no_chip_advice();
}

// The host's line on standard error after every help screen but --help's.
inline const std::string kHelpHint =
    "kelpor: kelpor --help lists the options, the simulated chip (--lpt1=sim:chip.sim) and "
    "--chip\n";

inline std::string crc_line(const std::vector<std::uint8_t>& bytes) {
    const std::uint16_t crc = ops::crc16_arc(bytes);
    char digits[5];
    std::snprintf(digits, sizeof digits, "%02X%02X", crc & 0xFF, crc >> 8);
    return std::string(msg_crc_label) + digits + "\r\n";
}

}  // namespace kelpor::test
