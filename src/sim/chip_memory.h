// What the simulated chip remembers and how it is set up: plain values shared by the pin
// logic, the memory array and the state file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kelpor::sim {

inline constexpr std::size_t kCodeSize = 8192;
inline constexpr std::size_t kDataSize = 2048;

// What the chip remembers: code flash, data EEPROM and the lock byte (FFh with bit 7, 6, 5
// cleared for each of LB1, LB2, LB3 programmed).
struct ChipMemory {
    std::array<std::uint8_t, kCodeSize> code;
    std::array<std::uint8_t, kDataSize> data;
    std::uint8_t lock = 0xFF;
    static ChipMemory blank();  // FFh everywhere, no lock bit
    bool operator==(const ChipMemory&) const = default;
};

struct ChipConfig {
    std::uint32_t write_us = 2500;          // self-timed byte write
    std::uint32_t erase_us = 16000;         // self-timed chip erase
    std::uint32_t io_us = 1;                // cost of one port access
    std::uint32_t reset_settle_us = 10000;  // RESET high this long before programming enable
    bool nochip = false;                    // nothing answers: MISO reads high
    std::optional<std::uint16_t> stuck;     // a code address that ignores writes
    bool operator==(const ChipConfig&) const = default;
};

}  // namespace kelpor::sim
