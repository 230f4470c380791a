// What the simulated chip is, what it remembers and how it is set up: plain values shared by
// the pin logic, the memory array and the state file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/part.h"

namespace kelpor::sim {

// The chip in the socket and what it remembers: its part, code flash and data EEPROM of the
// part's sizes (the AT89S51's 4096 code bytes and none of data) and the lock byte (FFh with bit
// 7, 6, 5 cleared for each of LB1, LB2, LB3 programmed).
struct ChipMemory {
    // A blank chip of the part: FFh everywhere, no lock bit.
    explicit ChipMemory(const PartModel& model = default_model());
    static ChipMemory blank(const PartModel& model = default_model()) { return ChipMemory(model); }

    const PartModel* part;
    std::vector<std::uint8_t> code, data;
    std::uint8_t lock = 0xFF;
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
