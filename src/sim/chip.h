// The AT89S8252 as seen through its serial programming pins. A state machine driven by what
// crosses the cable: every data-register byte (RESET bit 4, MOSI bit 5, SCK bit 6) and every
// status read (MISO on bit 6). It knows nothing of the program driving it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "sim/clock.h"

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
};

// One instruction as the chip decoded it on its 24th bit.
struct Instruction {
    std::array<std::uint8_t, 3> bytes;  // byte 3 of a read: the answer the chip gave
    bool executed;  // false when ignored (not in programming mode, unknown, locked out)
};

class Chip {
public:
    Chip(Clock& clock, ChipConfig config, ChipMemory memory);

    void write_data(std::uint8_t value);  // one data-register write
    std::uint8_t read_status();           // one status read; MISO on bit 6

    // The memory as it stands now, with self-timed cycles that have ended applied.
    const ChipMemory& memory();

    // Sees every decoded instruction; for tests and traces.
    std::function<void(const Instruction&)> on_instruction;

    // Pin levels as the chip sees them: RESET, MOSI, SCK and what it drives on MISO.
    struct Pins {
        bool reset, mosi, sck, miso;
    };
    Pins pins() const;

private:
    class Impl;
    struct ImplDeleter {
        void operator()(Impl*) const;
    };
    std::unique_ptr<Impl, ImplDeleter> impl_;
};

}  // namespace kelpor::sim
