// The AT89S51's and AT89S52's serial programming, from their data sheets: four-byte instructions,
// the chip's answer in the fourth; 4096 bytes of code flash (AT89S51, address bits 11-8 in the
// second byte) or 8192 (AT89S52, bits 12-8); no data EEPROM.
//
//   AC 53 xx xx    programming enable; the chip answers 69h in the fourth byte
//   AC 100x.xxxx   chip erase, 500 ms, RESET held high all through it
//   20 aH aL --    read a code byte          40 aH aL dd   write a code byte
//   AC E1/E2/E3    write lock bit LB1/LB2/LB3 (1110 00B1B2; 00 programs none), in that order
//   24 xx xx --    read the lock bits: LB3..LB1 in bits 4..2, a 1 for a programmed bit
//   28 aH aL --    read a signature byte: 000h 1Eh, 100h 51h or 52h, 200h 06h (others FFh)
//   30 aH -- x 256 read a page: the 256 bytes from aH x 100h come out one after another, each
//                  as a byte read's answer does (FFh under LB2, as in byte mode)
//   50 aH dd x 256 write a page: framed so, but not modelled (the data sheets give it no time)
//
// A byte write is self-timed, 64 crystal clocks + 400 us, and only takes bits from 1 to 0: a
// programmed byte is rewritten only after a chip erase. SCK is high and low each at least 8
// crystal clocks, and low for at least 64 after RESET rises before the programming enable. The
// crystal runs at up to 33 MHz.
#include "sim/part_model.h"

namespace kelpor::sim {
namespace {

using Kind = Instruction::Kind;

constexpr PartTimes kTimes{.write_us = 400,
                           .write_clocks = 64,  // at 12 MHz 405.3 us: 406
                           .erase_us = 500000,
                           .reset_settle_us = 0,
                           .reset_settle_clocks = 64,  // at 12 MHz 5.3 us: 6
                           .min_sck_phase_clocks = 8,  // at 12 MHz 667 ns
                           .max_xtal_hz = 33000000};

// Stored lock bytes (ChipMemory::lock) for B1B2 = 00, 01, 10, 11.
constexpr std::uint8_t kLockForms[] = {0xFF, 0x7F, 0xBF, 0xDF};

struct Family {
    std::uint8_t high_mask;  // the address bits of the second byte the part decodes
    std::uint8_t signature;  // at 100h
};

std::uint8_t signature_byte(std::uint16_t address, const Family& f) {
    switch (address) {
        case 0x000:
            return 0x1E;
        case 0x100:
            return f.signature;
        case 0x200:
            return 0x06;
        default:
            return 0xFF;
    }
}

constexpr std::size_t kPage = 256;

// Four bytes, three decoded and the datum or the answer; a page transfer's two, then the page.
Frame frame_s5x(std::uint8_t first) {
    if (first == 0x30 || first == 0x50) return {2, kPage};
    return {3, 1};
}

Decoded decode_s5x(std::span<const std::uint8_t> head, const Family& f) {
    const std::uint8_t first = head[0], second = head[1];
    const auto high = static_cast<std::uint16_t>((second & f.high_mask) << 8);
    if (first == 0x30) return {.kind = Kind::read_page, .address = high};
    if (first == 0x50) return {};
    const std::uint8_t third = head[2];
    const auto code_address = static_cast<std::uint16_t>(high | third);
    switch (first) {
        case 0xAC:
            if (second == 0x53) return {.kind = Kind::enable, .answer = 0x69};
            if ((second & 0xE0) == 0x80) return {.kind = Kind::erase};
            if ((second & 0xFC) == 0xE0)
                return {.kind = Kind::lock_bits, .lock = kLockForms[second & 0x03]};
            return {};
        case 0x20:
            return {.kind = Kind::read, .address = code_address};
        case 0x40:
            return {.kind = Kind::write, .address = code_address};
        case 0x24:
            return {.kind = Kind::read_lock_bits};
        case 0x28: {
            const auto address = static_cast<std::uint16_t>(((second & 0x1F) << 8) | third);
            return {.kind = Kind::read_signature,
                    .address = address,
                    .answer = signature_byte(address, f)};
        }
        default:
            return {};
    }
}

Decoded decode_s51(std::span<const std::uint8_t> head) { return decode_s5x(head, {0x0F, 0x51}); }
Decoded decode_s52(std::span<const std::uint8_t> head) { return decode_s5x(head, {0x1F, 0x52}); }

constexpr PartModel model(std::string_view name, std::size_t code_size,
                          Decoded (*decode)(std::span<const std::uint8_t>)) {
    return {.name = name,
            .instruction_bytes = 4,
            .frame = frame_s5x,
            .code_size = code_size,
            .data_size = 0,
            .times = kTimes,
            .settle_to_first_bit = true,
            .write_erases_first = false,
            .reset_cuts_erase = true,
            .locks_in_order = true,
            .decode = decode};
}

}  // namespace

extern constinit const PartModel kAt89s51Model = model("AT89S51", 4096, decode_s51);
extern constinit const PartModel kAt89s52Model = model("AT89S52", 8192, decode_s52);

}  // namespace kelpor::sim
