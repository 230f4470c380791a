#include <algorithm>
#include <cctype>

#include "parts/part.h"

namespace kelpor::parts {
namespace {

constexpr Field fixed(std::uint8_t bits) { return {Source::fixed, bits}; }
constexpr Field high(std::uint8_t bits, std::uint8_t shift, std::uint8_t mask) {
    return {Source::address_high, bits, shift, mask};
}
constexpr Field low() { return {Source::address_low}; }
constexpr Field datum() { return {Source::datum}; }
constexpr Field answer() { return {Source::answer}; }

// AT89S8252: three bytes; the address's bits 12-8 in bits 7-3 of the first byte, the form in
// bits 2-0 (001 read code, 010 write code, 101 read data, 110 write data). Lock byte: a 0 in
// bit 7, 6, 5 programs LB1, LB2, LB3. A byte write erases the byte itself, and the chip erase
// runs on by itself once RESET falls, well within the release's long delay. SCK high and low
// each at least 24 crystal clocks, with a crystal of up to 24 MHz.
constexpr Form kS8252Read{3, {high(0x01, 3, 0xF8), low(), answer()}};
constexpr Form kS8252Write{3, {high(0x02, 3, 0xF8), low(), datum()}};
constexpr Form kS8252ReadData{3, {high(0x05, 3, 0xF8), low(), answer()}};
constexpr Form kS8252WriteData{3, {high(0x06, 3, 0xF8), low(), datum()}};

constexpr Part kAt89s8252{
    .name = "AT89S8252",
    .flash = {8192, kS8252Read, kS8252Write},
    .eeprom = {2048, kS8252ReadData, kS8252WriteData},
    .enable = {3, {fixed(0xAC), fixed(0x53), fixed(0x00)}},
    .enable_answer = std::nullopt,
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
    .min_sck_phase_clocks = 24,
    .max_xtal_hz = 24000000,
    .device_code = 0,
};

// AT89S51 and AT89S52, with a 12 MHz crystal: four bytes, the address's high bits in the
// second (11-8 on the AT89S51, 12-8 on the AT89S52), the chip's answer in the fourth. A byte
// write takes 64 crystal clocks + 400 us and only clears bits; the chip erase takes 500 ms
// with RESET held high. The lock bits go one write each, LB1 (AC E1), LB2 (E2), LB3 (E3), in
// that order; the data sheets time no lock write, and one is given a byte write's time. SCK high
// and low each at least 8 crystal clocks, with a crystal of up to 33 MHz. An Arduino as ISP
// knows them as the device codes E0h and E1h.
constexpr Part s5x(std::string_view name, std::uint16_t flash_size, std::uint8_t high_mask,
                   std::uint8_t signature, std::uint8_t device_code) {
    return {
        .name = name,
        .flash = {flash_size,
                  {4, {fixed(0x20), high(0x00, 0, high_mask), low(), answer()}},
                  {4, {fixed(0x40), high(0x00, 0, high_mask), low(), datum()}}},
        .eeprom = {},
        .enable = {4, {fixed(0xAC), fixed(0x53), fixed(0x00), answer()}},
        .enable_answer = 0x69,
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
        .min_sck_phase_clocks = 8,
        .max_xtal_hz = 33000000,
        .device_code = device_code,
    };
}

constexpr Part kParts[] = {
    kAt89s8252,
    s5x("AT89S51", 4096, 0x0F, 0x51, 0xE0),
    s5x("AT89S52", 8192, 0x1F, 0x52, 0xE1),
};

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

const Part& at89s8252() { return kParts[0]; }
const Part& at89s51() { return kParts[1]; }
const Part& at89s52() { return kParts[2]; }

std::span<const Part> all_parts() { return kParts; }

const Part* part_named(std::string_view name) {
    for (const Part& part : kParts)
        if (std::equal(name.begin(), name.end(), part.name.begin(), part.name.end(),
                       [](char a, char b) { return lower(a) == lower(b); }))
            return &part;
    return nullptr;
}

const Part* part_with_signature(const std::array<std::uint8_t, 3>& bytes) {
    for (const Part& part : kParts)
        if (part.signature && part.signature->bytes == bytes) return &part;
    return nullptr;
}

std::string option_name(const Part& part) {
    std::string name(part.name);
    std::transform(name.begin(), name.end(), name.begin(), lower);
    return name;
}

std::string part_name_list() {
    std::string list;
    for (std::size_t i = 0; i < std::size(kParts); ++i) {
        if (i > 0) list += i + 1 == std::size(kParts) ? " or " : ", ";
        list += option_name(kParts[i]);
    }
    return list;
}

}  // namespace kelpor::parts
