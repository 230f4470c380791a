// What the simulated chip is, what it remembers and how it is set up: plain values shared by
// the pin logic, the memory array and the state file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "sim/part.h"

namespace kelpor::sim {

inline constexpr std::size_t kCodeSize = 8192;  // the most code flash of any part
inline constexpr std::size_t kDataSize = 2048;  // the AT89S8252's data EEPROM

// The chip in the socket and what it remembers: its part, code flash, data EEPROM and the lock
// byte (FFh with bit 7, 6, 5 cleared for each of LB1, LB2, LB3 programmed). A part with less
// flash (the AT89S51: 4096 bytes) or no EEPROM (the AT89S51 and AT89S52) leaves the rest FFh.
struct ChipMemory {
    Part part = Part::at89s8252;
    std::array<std::uint8_t, kCodeSize> code{};
    std::array<std::uint8_t, kDataSize> data{};
    std::uint8_t lock = 0xFF;
    static ChipMemory blank(Part part = Part::at89s8252);  // FFh everywhere, no lock bit
    bool operator==(const ChipMemory&) const = default;
};

// The times left empty are the part's own (sim/part_model.h).
struct ChipConfig {
    std::optional<std::uint32_t> write_us;         // self-timed byte write
    std::optional<std::uint32_t> erase_us;         // self-timed chip erase
    std::uint32_t io_us = 1;                       // cost of one port access
    std::optional<std::uint32_t> reset_settle_us;  // RESET high this long before programming enable
    bool nochip = false;                           // nothing answers: MISO reads high
    std::optional<std::uint16_t> stuck;            // a code address that ignores writes
    std::uint32_t xtal_hz = 12000000;              // the crystal the chip runs at
    // SCK high and low each at least this long, instead of the part's clocks at the crystal;
    // 0: not watched (for a test whose accesses take no time).
    std::optional<std::uint32_t> min_sck_phase_ns;
    bool operator==(const ChipConfig&) const = default;
};

}  // namespace kelpor::sim
