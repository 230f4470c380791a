// What sets one part's simulated chip apart from another's: its name, how long its instruction
// is and what its bytes mean, its times and the rules of its memory. Each part's model is
// written from its data sheet in a file of its own (at89s8252.cpp, at89s5x.cpp) and found from
// the one table of sim/part.cpp; the pins, the bit framing, the memory array, the observers and
// the state file are shared (chip.h, chip_array.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sim/chip_memory.h"
#include "sim/instruction.h"
#include "sim/part.h"

namespace kelpor::sim {

// A part's times as its data sheet gives them: some in time, some in crystal clocks.
struct PartTimes {
    std::uint32_t write_us, write_clocks;                // self-timed byte write: the sum
    std::uint32_t erase_us;                              // self-timed chip erase
    std::uint32_t reset_settle_us, reset_settle_clocks;  // RESET high before programming enable
    std::uint32_t min_sck_phase_clocks;                  // SCK high and low each at least
    std::uint32_t max_xtal_hz;                           // the fastest crystal it runs at
};

// A chip's times as it keeps them at its crystal: its part's, or the config's where it gives
// them. Clocks are rounded up to whole microseconds, the SCK phase to nanoseconds.
struct ChipTiming {
    std::uint32_t write_us;         // self-timed byte write
    std::uint32_t erase_us;         // self-timed chip erase
    std::uint32_t reset_settle_us;  // RESET high this long before programming enable
    std::uint32_t xtal_hz;          // the crystal
    std::uint32_t min_sck_phase_clocks;
    std::uint32_t min_sck_phase_ns;  // SCK high and low each at least this long
};

// What the head of an instruction (the bytes before its data) asks for. The data are the datum
// of a write, or the chip's answer: one byte, or of a page read, the page's bytes.
struct Decoded {
    Instruction::Kind kind = Instruction::Kind::unknown;
    Space space = Space::code;
    std::uint16_t address = 0;  // without the bits the part does not decode; a page's first
    // Of a lock-bit write: the lock byte it asks for, as ChipMemory::lock (0s program).
    std::uint8_t lock = 0xFF;
    // A fixed answer: a signature byte, the echo of programming enable.
    std::optional<std::uint8_t> answer = std::nullopt;
};

// How an instruction is framed, from its first byte: `head` bytes that the part decodes, then
// `tail` bytes of data, the chip's answer or the datum (1; a page transfer's, a page).
struct Frame {
    std::size_t head;
    std::size_t tail;
};

struct PartModel {
    std::string_view name;          // as its data sheet writes it: "AT89S8252"
    std::size_t instruction_bytes;  // of every instruction but a page transfer, MSB first
    Frame (*frame)(std::uint8_t first);
    std::size_t code_size, data_size;
    PartTimes times;
    // The settle runs from RESET's rise to the enable's first rising SCK edge; otherwise to its
    // last.
    bool settle_to_first_bit;
    bool write_erases_first;  // a byte write sets the byte; otherwise it only clears bits
    bool reset_cuts_erase;    // RESET falling during a chip erase leaves the erase incomplete
    bool locks_in_order;      // LB2 only once LB1 is programmed, LB3 once LB2 is
    Decoded (*decode)(std::span<const std::uint8_t> head);  // the frame's head
};

// The part's times at the config's crystal, with the config's cycle times, settle and SCK
// phase where it gives them.
ChipTiming timing_of(const PartModel& model, const ChipConfig& config);

// "24 clocks at 12 MHz (2000 ns)": the part's minimum SCK phase at the chip's crystal.
std::string minimum_phase(const ChipTiming& timing);

// Why the part cannot run at the config's crystal (slower than text::kSlowestXtalHz, or faster than
// the part's fastest); empty where it can.
std::string crystal_refusal(const PartModel& model, const ChipConfig& config);

}  // namespace kelpor::sim
