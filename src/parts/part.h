// What a chip the program programs is, as data: one Part row (parts/parts.h holds the rows).
// The link builds every instruction it sends from its part's forms, and the operations take
// from the row the size of each memory and how it is read, whether a byte write needs an erase
// first, what answers the part gives and the order its lock bits are programmed in. Pure: the
// standard library only.
//
// The simulated chips are written from the data sheets, never from these rows, so that a
// wrong row shows as a failing test.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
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

// How the operations read a memory where the part and the transport can: a page at a time,
// `form` (the page's address in address_high) followed by the `size` bytes of the page clocked
// in, each as a byte read's answer is. A page is `size` bytes on a boundary of as many, always
// read whole. A size of 0: the memory is read a byte at a time. Writes are a byte at a time on
// every part (each is read back as it is written).
struct PageRead {
    std::uint16_t size = 0;
    Form form;
};

struct Memory {
    std::uint16_t size = 0;  // bytes from address 0; 0: the part has none
    Form read, write;        // one byte each
    PageRead page_read;
};

// What one lock level sends: these lock bytes, one write each, in this order.
struct LockLevel {
    std::uint8_t count = 0;
    std::array<std::uint8_t, 3> bytes{};
};

// How the lock bits are read, where the part can: the answer of `form` holds LB1 at bit
// `lowest`, LB2 and LB3 above it, a 1 for a programmed bit. A form of length 0: no such read.
struct LockRead {
    Form form;
    std::uint8_t lowest = 0;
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
    // How long RESET is high at least before programming enable: a time and crystal clocks.
    std::uint32_t reset_settle_us;
    std::uint32_t reset_settle_clocks;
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
    LockRead read_lock;
    std::uint8_t min_sck_phase_clocks;  // SCK high and low each at least, in crystal clocks
    std::uint32_t max_xtal_hz;          // the fastest crystal the part runs at
    // The code a programmer of whole instructions knows the part by (the STK500 device code of
    // an Arduino as ISP, E0h or more for an AT89S5x, whose RESET is active high); 0: none.
    std::uint8_t device_code;
};

// The length of every instruction of the part (but a page read's): its enable's.
constexpr std::uint8_t instruction_length(const Part& part) { return part.enable.length; }

// The fields of the forms, as the rows write them.
namespace fields {
constexpr Field fixed(std::uint8_t bits) { return {Source::fixed, bits}; }
constexpr Field high(std::uint8_t bits, std::uint8_t shift, std::uint8_t mask) {
    return {Source::address_high, bits, shift, mask};
}
constexpr Field low() { return {Source::address_low}; }
constexpr Field datum() { return {Source::datum}; }
constexpr Field answer() { return {Source::answer}; }
}  // namespace fields

}  // namespace kelpor::parts
