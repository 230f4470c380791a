// The AT89S8252's serial programming, from its data sheet: three-byte instructions, the
// answer of a read in the third; code flash 0000h-1FFFh and data EEPROM 000h-7FFh; a byte
// write erases the byte first and takes typically 2.5 ms, a chip erase 16 ms; programming
// enable at least 10 ms after RESET rose. It gives no answer to programming enable. SCK is
// high and low each at least 24 crystal clocks (2 us at 12 MHz; the data sheet's "less than
// 1/40 of the crystal frequency" is the looser), with a crystal of up to 24 MHz.
#include "sim/part_model.h"

namespace kelpor::sim {
namespace {

using Kind = Instruction::Kind;

// Every instruction is three bytes: two decoded, then the datum or the chip's answer.
Frame frame(std::uint8_t /*first*/) { return {2, 1}; }

// From the first two bytes. Address bits the array does not have are not decoded.
Decoded decode(std::span<const std::uint8_t> head) {
    const std::uint8_t first = head[0], second = head[1];
    if (first == 0xAC) {
        if (second == 0x53) return {Kind::enable};
        if ((second & 0x07) == 0x04) return {Kind::erase};
        // A 0 in bit 7, 6, 5 programs LB1, LB2, LB3: the stored lock byte's own bits.
        if ((second & 0x07) == 0x07)
            return {Kind::lock_bits, Space::code, 0, static_cast<std::uint8_t>(second | 0x1F)};
        return {};
    }
    const auto code_address = static_cast<std::uint16_t>(((first >> 3) << 8) | second);
    const auto data_address = static_cast<std::uint16_t>((((first >> 3) & 0x07) << 8) | second);
    switch (first & 0x07) {
        case 0x01:
            return {Kind::read, Space::code, code_address};
        case 0x02:
            return {Kind::write, Space::code, code_address};
        case 0x05:
            return {Kind::read, Space::data, data_address};
        case 0x06:
            return {Kind::write, Space::data, data_address};
        default:
            return {};
    }
}

}  // namespace

extern constinit const PartModel kAt89s8252Model{
    .name = "AT89S8252",
    .instruction_bytes = 3,
    .frame = frame,
    .code_size = 8192,
    .data_size = 2048,
    .times = {.write_us = 2500,
              .write_clocks = 0,
              .erase_us = 16000,
              .reset_settle_us = 10000,
              .reset_settle_clocks = 0,
              .min_sck_phase_clocks = 24,
              .max_xtal_hz = 24000000},
    .settle_to_first_bit = false,
    .write_erases_first = true,
    .reset_cuts_erase = false,
    .locks_in_order = false,
    .decode = decode,
};

}  // namespace kelpor::sim
