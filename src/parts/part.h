// The chips the program programs, as data: one row per part. The link builds every instruction
// it sends from its part's forms, and the operations take from the row the size of each memory,
// whether a byte write needs an erase first, what answers the part gives and the order its lock
// bits are programmed in. Pure: the standard library only.
//
// The AT89S8252's row gives exactly the bytes its serial programming has always been sent:
// three-byte instructions, no answer checked, the lock levels as one byte each. The AT89S51's
// and AT89S52's give their data sheets' four-byte instructions, the enable's 69h answer, the
// signature, an erase held for 500 ms and the lock bits one after another.
//
// The simulated chips are written from the data sheets, never from these rows, so that a
// wrong row shows as a failing test.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelpor::parts {

// Where one byte of an instruction comes from.
enum class Source : std::uint8_t {
    fixed,         // `bits` alone
    address_high,  // bits | (((address >> 8) << shift) & mask)
    address_low,   // bits | the address's low byte
    datum,         // bits | the byte written, or the lock byte
    answer,        // the chip's byte, clocked in while MOSI keeps its level
};

struct Field {
    Source source = Source::fixed;
    std::uint8_t bits = 0x00;
    std::uint8_t shift = 0;    // of address_high: places to the left
    std::uint8_t mask = 0xFF;  // of address_high, after the shift: the bits the part decodes
    bool operator==(const Field&) const = default;
};

// One instruction, its bytes in the order they go, each most significant bit first. A length
// of 0 is an instruction the part does not have.
struct Form {
    std::uint8_t length = 0;
    std::array<Field, 4> fields{};
    bool operator==(const Form&) const = default;
};

struct Memory {
    std::uint16_t size = 0;  // bytes from address 0; 0: the part has none
    Form read, write;
};

// What one lock level sends: these lock bytes, one write each, in this order.
struct LockLevel {
    std::uint8_t count = 0;
    std::array<std::uint8_t, 3> bytes{};
};

struct Signature {
    std::array<std::uint16_t, 3> addresses;
    std::array<std::uint8_t, 3> bytes;
};

struct Part {
    std::string_view name;  // as its data sheet writes it: "AT89S8252"
    Memory flash, eeprom;
    Form enable;
    // The last byte of enable, where the part answers in it; nullopt: no answer is given.
    std::optional<std::uint8_t> enable_answer;
    Form read_signature;                 // its address in address_high and address_low
    std::optional<Signature> signature;  // nullopt: the part has none to read
    Form erase;
    std::uint32_t erase_us;                // the data sheet's chip erase time
    bool erase_holds_reset;                // RESET stays high until the erase is done
    bool erase_before_write;               // a byte write only clears bits: erase first
    std::uint32_t write_ns;                // the data sheet's self-timed byte write
    Form write_lock;                       // the lock byte in its datum
    std::uint32_t lock_write_us;           // a lock write's cycle; 0: none is waited for
    std::array<LockLevel, 3> lock_levels;  // LB1; LB1 and LB2; LB1, LB2 and LB3
    std::uint8_t min_sck_phase_clocks;     // SCK high and low each at least, in crystal clocks
    std::uint32_t max_xtal_hz;             // the fastest crystal the part runs at
    // The code a programmer of whole instructions knows the part by (the STK500 device code of
    // an Arduino as ISP, E0h or more for an AT89S5x, whose RESET is active high); 0: none.
    std::uint8_t device_code;
};

const Part& at89s8252();
const Part& at89s51();
const Part& at89s52();

// Every part, the AT89S8252 first: it is the one a run programs unless told otherwise.
std::span<const Part> all_parts();

// The length of every instruction of the part: its enable's.
constexpr std::uint8_t instruction_length(const Part& part) { return part.enable.length; }

// The part a name gives, in any case ("at89s52", "AT89S52"); nullptr for another name.
const Part* part_named(std::string_view name);
// The part whose signature these bytes are; nullptr for none.
const Part* part_with_signature(const std::array<std::uint8_t, 3>& bytes);
// The name in lower case, as an option takes it: "at89s52".
std::string option_name(const Part& part);
// "at89s8252, at89s51 or at89s52", for help and refusals.
std::string part_name_list();

}  // namespace kelpor::parts
