// Drives an AT89S51's or AT89S52's pins as a programmer would, through ThreeByteProgrammer's
// bit transfer (one data-register write per line change; MISO read while SCK is high):
// four-byte instructions, and the page read, as their data sheets give them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/programmer.h"
#include "three_byte_programmer.h"

namespace kelpor::test {

template <typename Target>  // sim::Chip or a device::PortDevice
class FourByteProgrammer {
  public:
    explicit FourByteProgrammer(Target& target) : wire_(target) {}

    void reset(bool high) { wire_.reset(high); }
    std::uint32_t shift(std::uint32_t value, int bits) { return wire_.shift(value, bits); }

    // One instruction; returns the four bytes MISO showed while it was sent.
    InstructionBytes send(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3 = 0,
                          std::uint8_t b4 = 0) {
        const std::uint32_t in = shift(
            (std::uint32_t{b1} << 24) | (std::uint32_t{b2} << 16) | (std::uint32_t{b3} << 8) | b4,
            32);
        return {static_cast<std::uint8_t>(in >> 24), static_cast<std::uint8_t>(in >> 16),
                static_cast<std::uint8_t>(in >> 8), static_cast<std::uint8_t>(in)};
    }

    // Programming enable; returns the chip's answer in the fourth byte (69h).
    std::uint8_t enable() { return send(0xAC, 0x53)[3]; }
    void erase() { send(0xAC, 0x80); }
    void write_code(std::uint16_t a, std::uint8_t v) { send(0x40, high(a), low(a), v); }
    std::uint8_t read_code(std::uint16_t a) { return send(0x20, high(a), low(a))[3]; }
    void write_lock_bit(int n) { send(0xAC, static_cast<std::uint8_t>(0xE0 | n)); }  // LBn
    std::uint8_t read_lock_bits() { return send(0x24, 0x00, 0x00)[3]; }
    std::uint8_t read_signature(std::uint16_t a) { return send(0x28, high(a), low(a))[3]; }
    // A page read, 30h and the page's address byte as sent; returns the 256 bytes MISO showed
    // after them.
    std::vector<std::uint8_t> read_page(std::uint8_t address_high) {
        shift((0x30u << 8) | address_high, 16);
        std::vector<std::uint8_t> page(256);
        for (std::uint8_t& byte : page) byte = static_cast<std::uint8_t>(shift(0, 8));
        return page;
    }

  private:
    static std::uint8_t high(std::uint16_t a) { return static_cast<std::uint8_t>(a >> 8); }
    static std::uint8_t low(std::uint16_t a) { return static_cast<std::uint8_t>(a); }

    ThreeByteProgrammer<Target> wire_;
};

}  // namespace kelpor::test
