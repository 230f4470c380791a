// Expected console texts built from the catalogue, for the operation tests (and, through
// images.h, the patterned images they are about).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "images.h"
#include "run/messages.h"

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
// Where the symptom fits a crystal too slow for the SCK phases: the crystals kelpor's default
// timing is safe for on the part (its least phase, 24 clocks on the AT89S8252 and 8 on the
// AT89S51/52, within 2.6 us, and kelpor-slow's 19.5 us), and how to time for a slower one.
inline std::string slow_crystal_advice(std::string_view part = "AT89S8252") {
    const bool eight_clocks = part != "AT89S8252";
    return "; on a crystal below about " + std::string(eight_clocks ? "3.1" : "9.3") +
           " MHz the default timing is too fast for an " + std::string(part) +
           ": give --xtal=FREQ (the chip's crystal) or use kelpor-slow (from about " +
           (eight_clocks ? "0.41" : "1.3") + " MHz)";
}
inline std::string all_ffh_note(std::string_view port = "LPT1") {
    return "every byte read is FFh: the chip is blank or locked with LB2, or " +
           no_chip_advice(port);
}
inline std::string all_00h_note() {
    return "every byte read is 00h: " + no_chip_advice() + slow_crystal_advice();
}
// A program whose first byte never read back as written, reading `read` (FFh or 00h).
inline std::string first_byte_note(std::string_view read = "FFh") {
    return "the first byte never read back as written (it read " + std::string(read) +
           "): a lock bit may keep it from being written (/ZZ1 clears them), or " +
           no_chip_advice() + slow_crystal_advice();
}

// The host's line on standard error after every help screen but --help's.
inline const std::string kHelpHint =
    "kelpor: kelpor --help lists the options, the simulated chip (--lpt1=sim:chip.sim) and "
    "--chip\n";

// CRC-16/ARC as the catalogue of CRCs defines it (polynomial 8005h, each byte and the result
// bit-reversed, starting from 0, nothing added at the end), worked the long way, most
// significant bit first: not the program's code, so that a line made with it checks that code.
// Its check value, of "123456789", is BB3Dh (tests/ops/crc16_test.cpp).
inline std::uint16_t reference_crc16_arc(const std::vector<std::uint8_t>& bytes) {
    const auto reversed = [](std::uint32_t value, int bits) {
        std::uint32_t out = 0;
        for (int i = 0; i < bits; ++i) out |= ((value >> i) & 1U) << (bits - 1 - i);
        return out;
    };
    std::uint32_t crc = 0;
    for (const std::uint8_t byte : bytes) {
        crc ^= reversed(byte, 8) << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1;
        crc &= 0xFFFF;
    }
    return static_cast<std::uint16_t>(reversed(crc, 16));
}

// The CRC line the program ends an operation with, low byte first.
inline std::string crc_line(const std::vector<std::uint8_t>& bytes) {
    const std::uint16_t crc = reference_crc16_arc(bytes);
    char digits[5];
    std::snprintf(digits, sizeof digits, "%02X%02X", crc & 0xFF, crc >> 8);
    return std::string(msg_crc_label) + digits + "\r\n";
}

}  // namespace kelpor::test
