// What moves the chip's serial programming instructions to the chip: the one interface the link
// sends every instruction through, whoever makes the lines. Three stand behind it:
// - the port's lines, bit-banged by the program itself (link/lines_programmer.cpp), one
//   instruction at a time, each bit timed by the calibrated delays;
// - the stock ArduinoISP sketch (arduino/), four-byte instructions as STK500 commands, several
//   on their way at once, on the sketch's own clock;
// - KELPOR's own firmware for an Arduino (arduino/ and firmware/), any instruction and a page
//   read, many on their way, and each byte write confirmed on the board itself.
// Each says what it takes (Capabilities), and the link asks before it sends: the instruction
// lengths, raw bytes of any count (the probe for a part that answers programming enable), a
// page read, how many on their way, a write confirmed by the programmer. flashrom's spi_master
// states its features to the chip code the same way.
//
// A programmer of its own clock (an Arduino) is a device the host offers the program through
// Platform::programmer; a call on it in which the programmer fails, or that a signal cuts
// short, ends the run inside it (Platform::terminate: exit code 8 on Linux), so that a call
// that returns has been done.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kelpor {

// The bytes of one instruction, in the order they go, each most significant bit first.
using InstructionBytes = std::array<std::uint8_t, 4>;

// One instruction: its bytes, and which of them the chip's answer is clocked in for (bit i for
// byte i: MOSI keeps its level and the byte's value in `bytes` is not sent). A page read clocks
// `page_in` bytes in after its own, each as an answer is; only a programmer that takes pages is
// given one. Any length up to four bytes, where the programmer takes raw bytes; else one of
// the lengths it takes.
struct Instruction {
    InstructionBytes bytes{};
    std::uint8_t length = 0;
    std::uint8_t clocked_in = 0;
    std::uint16_t page_in = 0;
    // Whether the chip answers it: a byte clocked in, or a page.
    bool answers() const { return clocked_in != 0 || page_in != 0; }
    bool operator==(const Instruction&) const = default;
};

// A byte written and confirmed by the programmer itself: `write` (none where its length is 0:
// the byte is only read back, as an erase left it), then `read_back` until the chip answers
// `expected`, at most `read_backs` times. The first read-back's answer byte begins no sooner
// than `first_read_back_ns` after the write's last bit (the part's self-timed write cycle: the
// bytes before the answer may go out during it), so that a chip still writing is not polled
// in vain; 0: at once.
struct CheckedWrite {
    Instruction write;
    Instruction read_back;
    std::uint8_t expected = 0;
    std::uint8_t read_backs = 0;
    std::uint32_t first_read_back_ns = 0;
};

// What an instruction on its way gave when it was done: the byte clocked in during its last
// answering byte (a page read's last byte; 0 for none). For a checked write: its last
// read-back and whether it read `expected`. A checked write that did not makes the programmer
// skip the checked writes sent after it until it is released, each answered as not matched
// with `skipped` set, so that no byte is written after the first that failed.
struct Answer {
    std::uint8_t byte = 0;
    bool matched = true;
    bool skipped = false;
};

struct Capabilities {
    // Bit n set: instructions of n bytes are taken (1 << 3 | 1 << 4 for three and four).
    std::uint8_t lengths = 0;
    // Bytes of any count, whatever the lengths: the probe's padding is bytes, not an
    // instruction.
    bool raw_bytes = false;
    // A page read (Instruction::page_in).
    bool pages = false;
    // Instructions on their way at once, their answers not yet taken: at least 1.
    std::size_t depth = 1;
    // Checked writes (CheckedWrite): the programmer reads each byte back itself.
    bool checks_writes = false;
    // Its SCK is its own, whatever ProgrammingSetup's phases (the stock sketch's): the crystal
    // changes nothing of it.
    bool own_sck = false;

    bool takes_length(std::size_t length) const {
        return length < 8 && ((lengths >> length) & 1U) != 0;
    }
};

// What a programmer of its own clock needs to know to make the lines for a part, from the part's
// row and the crystal, so that it knows no part itself. The lines make their own timing from the
// calibrated delays and take nothing of this but the part's frame.
struct ProgrammingSetup {
    // The code the stock sketch knows the part by (STK500's device code; 0: none) and its
    // flash's size, as its SET_DEVICE takes them.
    std::uint8_t device_code = 0;
    std::uint32_t flash_size = 0;
    std::uint8_t frame = 0;  // the part's instruction length, in bytes
    bool reset_active_high = true;
    std::uint32_t settle_us = 0;  // RESET at its active level before the first instruction
    // Each SCK phase at least this long: low, high while a bit is sent, high while one is
    // received.
    std::uint32_t low_ns = 0;
    std::uint32_t high_send_ns = 0;
    std::uint32_t high_receive_ns = 0;
    // The crystal the user named, at which the phases are the part's minimum; 0: none was
    // named, and the phases are the lines' calibrated ones, which a programmer may shorten.
    std::uint32_t xtal_hz = 0;
};

class Programmer {
  public:
    Programmer() = default;
    virtual ~Programmer() = default;
    Programmer(const Programmer&) = delete;
    Programmer& operator=(const Programmer&) = delete;
    Programmer(Programmer&&) = delete;
    Programmer& operator=(Programmer&&) = delete;

    virtual Capabilities capabilities() = 0;
    // RESET raised and held for as long as the chip needs before its programming enable.
    virtual void raise_reset(const ProgrammingSetup& setup) = 0;
    // An instruction on its way.
    virtual void send(const Instruction& instruction) = 0;
    // A checked write on its way, where capabilities() says checks_writes.
    virtual void send(const CheckedWrite& write) = 0;
    // The oldest instruction on its way done, and what it gave; a page read's bytes are in
    // `page` (page_in of them) when this returns.
    virtual Answer answer(std::span<std::uint8_t> page) = 0;
    // At least `microseconds` with RESET held, nothing on its way.
    virtual void hold(std::uint32_t microseconds) = 0;
    // Every instruction on its way done (their answers dropped), then every line low: the
    // target leaves reset and runs. The release that ends a run: a signal lets it through.
    virtual void release() = 0;
};

}  // namespace kelpor
