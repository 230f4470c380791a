// The chip's memory behind its instruction decoder: code flash, data EEPROM, lock bits and the
// self-timed cycle (one byte write or a chip erase) that may be running. Cycles are applied
// lazily: every call passes the time now, and a cycle whose end has passed is applied first.
//
// While a cycle runs the array takes no other write, erase or lock instruction (they are
// refused, and the caller reports them as not executed, with the refusal). Reads during a byte
// write answer only for the byte being written (data polling: bit 7 inverted); reads of any other
// byte are refused. Reads during a chip erase all answer 00h. A lock bit write takes effect at
// once.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/chip_memory.h"

namespace kelpor::sim {

enum class Space : std::uint8_t { code, data };

// Why an instruction was not executed; none when it was.
enum class Refusal : std::uint8_t {
    none,
    not_enabled,     // no programming enable accepted since RESET rose
    reset_settling,  // programming enable before RESET had been high for its settle time
    unknown,         // not an instruction of the chip
    write_cycle,     // a byte write cycle is running
    erase_cycle,     // a chip erase is running
    lb1,             // a code write with lock bit 1 programmed
};

class ChipArray {
  public:
    ChipArray(const ChipConfig& config, ChipMemory memory);

    // A read returns its answer, or nothing while another byte's write cycle runs; the others
    // return why they were refused (Refusal::none: executed).
    std::optional<std::uint8_t> read(Space space, std::uint16_t address, std::uint64_t now);
    Refusal write(Space space, std::uint16_t address, std::uint8_t value, std::uint64_t now);
    Refusal erase(std::uint64_t now);
    Refusal write_lock_bits(std::uint8_t second_byte, std::uint64_t now);

    // The memory with every cycle that has ended by `now` applied.
    const ChipMemory& memory(std::uint64_t now);
    // Lets a running cycle end at once, as it would on a chip that keeps its power.
    const ChipMemory& finish_cycles();

  private:
    enum class Cycle : std::uint8_t { none, write, erase };

    void settle(std::uint64_t now);
    void apply_cycle();
    Refusal busy(std::uint64_t now);  // the running cycle, if any

    std::uint32_t write_us_, erase_us_;
    std::optional<std::uint16_t> stuck_;
    ChipMemory memory_;
    Cycle cycle_ = Cycle::none;
    std::uint64_t cycle_end_ = 0;
    Space cycle_space_ = Space::code;
    std::uint16_t cycle_address_ = 0;
    std::uint8_t cycle_value_ = 0;
};

}  // namespace kelpor::sim
