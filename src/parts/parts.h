// The chips the program programs: one row each in kParts, the one table that names them.
// Everything else that lists the parts or their sizes is made from it: `--chip` and its help
// and refusal, the signature lookup of a wrong part's note, the largest memories the run's
// record holds, the manual's list. Pure: the standard library only.
//
// The AT89S8252's row gives exactly the bytes its serial programming has always been sent:
// three-byte instructions, no answer checked, the lock levels as one byte each. The AT89S51's
// and AT89S52's give their data sheets' four-byte instructions, the enable's 69h answer, the
// signature, an erase held for 500 ms, the lock bits one after another and the page read.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "parts/part.h"
#include "text/names.h"

namespace kelpor::parts {
namespace rows {

using namespace fields;

// AT89S8252: three bytes; the address's bits 12-8 in bits 7-3 of the first byte, the form in
// bits 2-0 (001 read code, 010 write code, 101 read data, 110 write data). RESET is high for 10
// ms before programming enable. Lock byte: a 0 in bit 7, 6, 5 programs LB1, LB2, LB3. A byte
// write erases the byte itself, and the chip erase runs on by itself once RESET falls, well
// within the release's long delay. SCK high and low each at least 24 crystal clocks, with a
// crystal of up to 24 MHz. No page read.
inline constexpr Part kAt89s8252{
    .name = "AT89S8252",
    .flash = {8192,
              {3, {high(0x01, 3, 0xF8), low(), answer()}},
              {3, {high(0x02, 3, 0xF8), low(), datum()}},
              {}},
    .eeprom = {2048,
               {3, {high(0x05, 3, 0xF8), low(), answer()}},
               {3, {high(0x06, 3, 0xF8), low(), datum()}},
               {}},
    .enable = {3, {fixed(0xAC), fixed(0x53), fixed(0x00)}},
    .enable_answer = std::nullopt,
    .reset_settle_us = 10000,
    .reset_settle_clocks = 0,
    .read_signature = {},
    .signature = std::nullopt,
    .erase = {3, {fixed(0xAC), fixed(0x04), fixed(0x00)}},
    .erase_us = 16000,
    .erase_holds_reset = false,
    .erase_before_write = false,
    .write_ns = 2500000,
    .write_lock = {3, {fixed(0xAC), datum(), fixed(0x00)}},
    .lock_write_us = 0,
    .lock_levels = {{{1, {0x67}}, {1, {0x27}}, {1, {0x07}}}},
    .read_lock = {},
    .min_sck_phase_clocks = 24,
    .max_xtal_hz = 24000000,
    .device_code = 0,
};

// AT89S51 and AT89S52, with a 12 MHz crystal: four bytes, the address's high bits in the
// second (11-8 on the AT89S51, 12-8 on the AT89S52), the chip's answer in the fourth. RESET is
// high for 64 crystal clocks before programming enable. A byte write takes 64 crystal clocks +
// 400 us and only clears bits; the chip erase takes 500 ms with RESET held high. The lock bits
// go one write each, LB1 (AC E1), LB2 (E2), LB3 (E3), in that order; the data sheets time no
// lock write, and one is given a byte write's time; they read back (24h, LB3..LB1 in bits 4..2
// of the answer, a 1 for a programmed bit). The flash reads a 256-byte page at a time: 30h, the
// page's address bits in the second byte, then its bytes (the page write, 50h, has no write
// time in the data sheets and is not used). SCK high and low each at least 8 crystal clocks,
// with a crystal of up to 33 MHz. An Arduino as ISP knows them as the device codes E0h and E1h.
constexpr Part s5x(std::string_view name, std::uint16_t flash_size, std::uint8_t high_mask,
                   std::uint8_t signature, std::uint8_t device_code) {
    return {
        .name = name,
        .flash = {flash_size,
                  {4, {fixed(0x20), high(0x00, 0, high_mask), low(), answer()}},
                  {4, {fixed(0x40), high(0x00, 0, high_mask), low(), datum()}},
                  {256, {2, {fixed(0x30), high(0x00, 0, high_mask)}}}},
        .eeprom = {},
        .enable = {4, {fixed(0xAC), fixed(0x53), fixed(0x00), answer()}},
        .enable_answer = 0x69,
        .reset_settle_us = 0,
        .reset_settle_clocks = 64,
        .read_signature = {4, {fixed(0x28), high(0x00, 0, 0x1F), low(), answer()}},
        .signature = Signature{{0x000, 0x100, 0x200}, {0x1E, signature, 0x06}},
        .erase = {4, {fixed(0xAC), fixed(0x80), fixed(0x00), fixed(0x00)}},
        .erase_us = 500000,
        .erase_holds_reset = true,
        .erase_before_write = true,
        .write_ns = 405333,
        .write_lock = {4, {fixed(0xAC), datum(), fixed(0x00), fixed(0x00)}},
        .lock_write_us = 406,
        .lock_levels = {{{1, {0xE1}}, {2, {0xE1, 0xE2}}, {3, {0xE1, 0xE2, 0xE3}}}},
        .read_lock = {{4, {fixed(0x24), fixed(0x00), fixed(0x00), answer()}}, 2},
        .min_sck_phase_clocks = 8,
        .max_xtal_hz = 33000000,
        .device_code = device_code,
    };
}

}  // namespace rows

// Every part, the AT89S8252 first: it is the one a run programs unless told otherwise.
inline constexpr Part kParts[] = {
    rows::kAt89s8252,
    rows::s5x("AT89S51", 4096, 0x0F, 0x51, 0xE0),
    rows::s5x("AT89S52", 8192, 0x1F, 0x52, 0xE1),
};

constexpr std::span<const Part> all_parts() { return kParts; }
constexpr const Part& default_part() { return kParts[0]; }

// The part a name gives, in any case ("at89s52", "AT89S52"); nullptr for another name.
constexpr const Part* part_named(std::string_view name) {
    for (const Part& part : kParts)
        if (text::same_name(name, part.name)) return &part;
    return nullptr;
}

// The part whose signature these bytes are; nullptr for none.
constexpr const Part* part_with_signature(const std::array<std::uint8_t, 3>& bytes) {
    for (const Part& part : kParts)
        if (part.signature && part.signature->bytes == bytes) return &part;
    return nullptr;
}

// The largest code flash, data EEPROM and page of any part: what the run's record holds.
inline constexpr std::uint16_t kLargestFlash =
    text::largest(kParts, [](const Part& p) { return p.flash.size; });
inline constexpr std::uint16_t kLargestEeprom =
    text::largest(kParts, [](const Part& p) { return p.eeprom.size; });
inline constexpr std::uint16_t kLargestPage = text::largest(kParts, [](const Part& p) {
    return std::max(p.flash.page_read.size, p.eeprom.page_read.size);
});

// The name in lower case, as an option takes it: "at89s52".
std::string option_name(const Part& part);
// "at89s8252, at89s51 or at89s52", for help and refusals.
std::string part_name_list();
// The data sheets' names of the parts `which` takes (every part where it is null), joined by
// commas and the last by `last`: "AT89S51 and AT89S52".
std::string part_names(std::string_view last, bool (*which)(const Part&) = nullptr);

}  // namespace kelpor::parts
