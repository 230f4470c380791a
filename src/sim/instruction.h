// One instruction as the simulated chip decoded it on its last bit, for its observers (the
// instruction log, the tests): its bytes, what they ask for, and whether the chip executed it
// or why it ignored it.
#pragma once

#include <cstdint>
#include <vector>

namespace kelpor::sim {

enum class Space : std::uint8_t { code, data };

// Why an instruction was not executed; none when it was.
enum class Refusal : std::uint8_t {
    none,
    not_enabled,     // no programming enable accepted since RESET rose
    reset_settling,  // programming enable before RESET had been high for its settle time
    unknown,         // not an instruction of the chip
    write_cycle,     // a byte write cycle is running
    erase_cycle,     // a chip erase is running
    lb1,             // a code write with lock bit 1 programmed
    lock_order,      // a lock bit before the ones that must come first (LB1, then LB2, then LB3)
    sck_phase,       // SCK high or low for less than the part's minimum during the instruction
};

// The shortest SCK phase under the part's minimum in an instruction the chip did not take.
struct ShortPhase {
    bool high = false;
    std::uint64_t ns = 0;
};

struct Instruction {
    enum class Kind : std::uint8_t {
        enable,
        erase,
        lock_bits,
        read,
        write,
        read_lock_bits,
        read_signature,
        read_page,  // every byte of a page, from its first
        unknown
    };

    // As the chip took them, three or four, or a page transfer's; the last of an answered
    // instruction is the answer, and of a page read, every byte after the page's address.
    std::vector<std::uint8_t> bytes;
    bool executed;    // false when ignored (not in programming mode, unknown, locked out)
    Refusal refusal;  // why it was ignored; none when executed
    Kind kind;
    Space space;  // of a read or write
    // Of a read, a write or a signature byte, as the part decodes it; of a page read, the page's
    // first byte.
    std::uint16_t address;
    std::uint8_t lock;         // of a lock-bit write: the lock byte it asks for, 0s programming
    bool answered;             // the chip shifted its last byte out: a read's, an echo
    std::uint64_t time_us;     // the chip's time of its last rising SCK edge
    ShortPhase short_phase{};  // of an instruction refused for an SCK phase
};

}  // namespace kelpor::sim
