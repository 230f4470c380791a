// Drives a chip's pins as a programmer would, one data-register write per line change: per
// bit MOSI set, SCK up, MISO read while SCK is high, SCK down. RESET stays high throughout.
#pragma once

#include <array>
#include <cstdint>

#include "cable/pinout.h"

namespace kelpor::test {

template <typename Target>  // sim::Chip or a device::PortDevice
class ThreeByteProgrammer {
  public:
    explicit ThreeByteProgrammer(Target& target) : target_(target) {}

    void reset(bool high) {
        lines_ = high ? kReset : 0x00;
        target_.write_data(lines_);
    }

    // Sends `bits` of `value`, most significant first; returns what MISO showed on them.
    std::uint32_t shift(std::uint32_t value, int bits) {
        std::uint32_t in = 0;
        for (int bit = bits - 1; bit >= 0; --bit) {
            lines_ =
                static_cast<std::uint8_t>(((value >> bit) & 1u) ? lines_ | kMosi : lines_ & ~kMosi);
            target_.write_data(lines_);
            target_.write_data(static_cast<std::uint8_t>(lines_ | kSck));
            in = (in << 1) | ((target_.read_status() & kMiso) ? 1u : 0u);
            target_.write_data(lines_);
        }
        return in;
    }

    // One instruction; returns the three bytes MISO showed while it was sent.
    std::array<std::uint8_t, 3> send(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3 = 0) {
        const std::uint32_t in =
            shift((std::uint32_t{b1} << 16) | (std::uint32_t{b2} << 8) | b3, 24);
        return {static_cast<std::uint8_t>(in >> 16), static_cast<std::uint8_t>(in >> 8),
                static_cast<std::uint8_t>(in)};
    }

    void enable() { send(0xAC, 0x53, 0x00); }
    void write_code(std::uint16_t a, std::uint8_t v) {
        send(static_cast<std::uint8_t>((a >> 8) << 3 | 0x02), static_cast<std::uint8_t>(a), v);
    }
    void write_data(std::uint16_t a, std::uint8_t v) {
        send(static_cast<std::uint8_t>((a >> 8) << 3 | 0x06), static_cast<std::uint8_t>(a), v);
    }
    std::uint8_t read_code(std::uint16_t a) {
        return send(static_cast<std::uint8_t>((a >> 8) << 3 | 0x01),
                    static_cast<std::uint8_t>(a))[2];
    }
    std::uint8_t read_data(std::uint16_t a) {
        return send(static_cast<std::uint8_t>((a >> 8) << 3 | 0x05),
                    static_cast<std::uint8_t>(a))[2];
    }

  private:
    static constexpr std::uint8_t kReset = cable::kCable.reset, kMosi = cable::kCable.mosi,
                                  kSck = cable::kCable.sck, kMiso = cable::kCable.miso;
    Target& target_;
    std::uint8_t lines_ = 0x00;
};

}  // namespace kelpor::test
