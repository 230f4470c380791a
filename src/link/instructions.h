// The chip's serial programming instructions, each built from the form its part's row gives
// (parts/part.h, the part in RunState::part), sent while RESET is high. The AT89S8252's are
// three bytes and none is acknowledged; only a read-back shows whether the chip took one:
//   read  code aaaaa001 / data 00aaa101, low address, data out
//   write code aaaaa010 / data 00aaa110, low address, data in
//   enable AC 53 00, chip erase AC 04 00, lock bits AC <lock byte> 00
// A part that answers programming enable and has a signature (the AT89S51, AT89S52) is held to
// both as it enters programming mode: another answer ends the run there, the port released,
// with exit code 11 and a note of what answered, before anything is erased or written. A part
// that gives no answer (the AT89S8252) is first probed for the parts that do, with their enable
// padded to its own instructions' length (AC 53 00 .. 00 00: to it an enable and a frame of
// zeros); one that answers ends the run the same way, before the part's first instruction.
//
// Each instruction goes to the chip through the run's programmer (programmer.h): the port's
// lines, or a programmer of its own clock. The probe sends bytes, not whole instructions, so it
// is made only where the programmer takes raw bytes; one that takes only four-byte instructions
// never stands behind an AT89S8252 (the host refuses the pairing before the chip is touched).
//
// A memory whose row gives it a page read (the AT89S51's and AT89S52's flash: 30h, the page's
// address byte, then its 256 bytes) is read a page at a time where the programmer takes pages;
// byte reads stand in elsewhere. Each byte programmed is read back with a byte read, by the
// program or, where the programmer checks writes itself, by the programmer.
//
// Timing, beyond the bytes' own: an erase the part needs RESET held through, and a lock write
// the part gives a cycle, are waited out with RESET high for the part's time and a tenth more,
// once every instruction on its way is done; on the lines, timed by the platform's event wait
// in iterations of U and a write of port_shadow (the calibrated count of them where the
// platform refuses the wait), on a programmer of its own clock by that clock. Nothing else
// waits: a byte write is confirmed by reading it back (the program's read-back budget), and the
// AT89S8252's erase runs on within the release's delay.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "run/run_state.h"

namespace kelpor::link {

// RESET high, the SCK phases timed (link/phases.h), long delay, the probe for a part without an
// answer, programming enable; then the part's answer and signature checked.
void enter_programming_mode(Run& run);
// What is on its way done, then all lines low (and on the lines a long delay).
void release_port(Run& run);
void read_memory_byte(Run& run);  // address, mem_letter -> spi_in
// How many bytes a read of the memory mem_letter names takes at a time: the page its row gives
// it where the programmer takes pages, else 0, a byte at a time.
std::uint16_t page_read_size(Run& run);
// The page that begins at address (a multiple of page_read_size) into page_buffer.
void read_memory_page(Run& run);
void write_memory_byte(Run& run, std::uint8_t data);  // address, mem_letter
void send_chip_erase(Run& run);                       // and its wait, where RESET must stay high
// One lock byte of the part's lock levels, and its cycle's wait where the part has one.
void send_write_lock_bits(Run& run, std::uint8_t lock_byte);
// A read or a write at ahead_address put on its way (programmer.h): the read's answer is taken
// later, in the order sent.
void send_read_ahead(Run& run);
void send_write_ahead(Run& run, std::uint8_t data);
// The byte at ahead_address written as `data` (unless `write` is false: only read back) and read
// back by the programmer itself until it reads so, with the program's read-back budget
// (CheckedWrite); its answer is taken with take_checked_write.
void send_checked_write_ahead(Run& run, std::uint8_t data, bool write);

// The part in the socket, found before the command runs where the user leaves it to be found:
// RESET high, long delay, the probe for the parts that answer programming enable, release. An
// answer's signature names the part, into RunState::part; without an answer the part stays
// the one taken then. Each says so on a note; a signature of no part ends the run, exit 11.
void find_chip_part(Run& run);

// What the chip in the socket says it is, asked in a RESET of its own and nothing written: the
// part whose programming enable it answered (nullptr: none did; every part that answers one is
// asked, padded as the probe pads them), the signature then read with that part's form, and
// its lock bits (LB1 in bit 0, a 1 for a programmed bit) where the part the signature names
// reads them.
struct ChipAnswer {
    const parts::Part* asked = nullptr;
    std::array<std::uint8_t, 3> signature{};
    std::optional<std::uint8_t> lock_bits;
};
ChipAnswer ask_chip(Run& run);
// "AT89S51 or AT89S52": the parts that give the asked part's enable and answer; for none, every
// part that answers programming enable.
std::string parts_answering_as(const parts::Part* asked);

// "LPT1", the port the run drives, as notes name it.
std::string port_name(const RunState& s);

// Where no chip seems to answer, what a slow crystal has to do with it, to follow the other
// things to check: "; on a crystal below about 3.1 MHz the default timing is too fast for an
// AT89S52: give --xtal=FREQ (the chip's crystal) or use kelpor-slow (from about 0.41 MHz)",
// from the build's cal_target and the part's row; with --xtal, to check that it is the chip's.
// Empty for a programmer whose SCK is its own, whatever the phases asked (the stock sketch).
std::string crystal_advice(Run& run);

}  // namespace kelpor::link
