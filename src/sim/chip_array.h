// The chip's memory behind its instruction decoder: code flash, data EEPROM, lock bits and the
// self-timed cycle (one byte write or a chip erase) that may be running, kept by the rules of
// the chip's part (sim/part_model.h). Cycles are applied lazily: every call passes the time
// now, and a cycle whose end has passed is applied first.
//
// While a cycle runs the array takes no other write, erase or lock instruction (they are
// refused, and the caller reports them as not executed, with the refusal). Reads during a byte
// write answer only for the byte being written (data polling: the written byte with bit 7
// inverted); reads of any other byte are refused. Reads during a chip erase all answer 00h. A
// lock bit write takes effect at once. A part whose byte write does not erase first keeps the
// bits already 0 (the byte becomes the old one AND the written one).
//
// On a part whose erase needs RESET held high, RESET falling during an erase stops it where it
// is: the flash and EEPROM are erased from their start up to the share of the erase time that
// had passed, the rest keeps its bytes, and the lock bits stay as they were.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/chip_memory.h"
#include "sim/instruction.h"
#include "sim/part_model.h"

namespace kelpor::sim {

class ChipArray {
  public:
    ChipArray(const PartModel& model, const ChipTiming& timing, std::optional<std::uint16_t> stuck,
              ChipMemory memory);

    // A read returns its answer, or nothing while another byte's write cycle runs; the others
    // return why they were refused (Refusal::none: executed).
    std::optional<std::uint8_t> read(Space space, std::uint16_t address, std::uint64_t now);
    Refusal write(Space space, std::uint16_t address, std::uint8_t value, std::uint64_t now);
    Refusal erase(std::uint64_t now);
    // `lock` as ChipMemory::lock: a 0 for each bit to program; programmed bits stay programmed.
    Refusal write_lock_bits(std::uint8_t lock, std::uint64_t now);
    // The running cycle as a refusal; none when no cycle runs.
    Refusal busy(std::uint64_t now);
    void reset_fell(std::uint64_t now);

    // The memory with every cycle that has ended by `now` applied.
    const ChipMemory& memory(std::uint64_t now);
    // Lets a running cycle end at once, as it would on a chip that keeps its power.
    const ChipMemory& finish_cycles();

  private:
    enum class Cycle : std::uint8_t { none, write, erase };

    void settle(std::uint64_t now);
    void apply_cycle();

    const PartModel& model_;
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
