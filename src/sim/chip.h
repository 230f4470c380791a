// The AT89S8252 as seen through its serial programming pins. A state machine driven by what
// crosses the cable: every data-register byte (RESET bit 4, MOSI bit 5, SCK bit 6) and every
// status read (MISO on bit 6). It knows nothing of the program driving it.
//
// Every access costs config.io_us on the clock and acts at the time it ends. RESET
// must have been high for reset_settle_us before programming enable is accepted; RESET low
// leaves programming mode and clears the bit counter. MOSI is sampled on each rising edge of
// SCK and an instruction runs on its 24th; a read's answer is decided on the 16th falling edge
// and shifted out on MISO, most significant bit first, one bit per falling edge. Instructions
// the chip ignores (before programming enable, unknown, locked out, during a self-timed cycle)
// still reach on_instruction, with executed false and the reason. Self-timed cycles run to
// their end even if RESET falls. A stuck code byte takes the write instruction and its cycle
// but keeps its value. With nochip nothing is decoded and MISO floats high.
//
// Observers of the pins (sim/pins.h) are told of every change and every status read at the
// access's time, once the chip has acted on it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/chip_array.h"
#include "sim/chip_memory.h"
#include "sim/clock.h"
#include "sim/pins.h"

namespace kelpor::sim {

// One instruction as the chip decoded it on its 24th bit.
struct Instruction {
    enum class Kind : std::uint8_t { enable, erase, lock_bits, read, write, unknown };

    std::array<std::uint8_t, 3> bytes;  // byte 3 of a read: the answer the chip gave
    bool executed;    // false when ignored (not in programming mode, unknown, locked out)
    Refusal refusal;  // why it was ignored; none when executed
    Kind kind;
    Space space;            // of a read or write
    std::uint16_t address;  // of a read or write, without the bits the array does not have
    std::uint64_t time_us;  // the chip's time of its 24th rising SCK edge
};

class Chip {
  public:
    Chip(Clock& clock, ChipConfig config, ChipMemory memory);

    void write_data(std::uint8_t value);  // one data-register write
    std::uint8_t read_status();           // one status read; MISO on bit 6

    // The memory as it stands now, with self-timed cycles that have ended applied.
    const ChipMemory& memory();
    // The memory once a running cycle has ended, as it will on a chip left powered: what is
    // kept when a run is over.
    const ChipMemory& finish_cycles();

    // Sees every decoded instruction; for tests and the instruction log.
    std::function<void(const Instruction&)> on_instruction;

    // Tells `observer` of the pins from the next access on; it must outlive the chip.
    void subscribe(PinObserver& observer);

    Pins pins() const;

  private:
    void drive(std::uint8_t old, std::uint64_t now);
    void reset_changed(bool high, std::uint64_t now);
    void sck_rose(bool mosi, std::uint64_t now);
    void sck_fell(std::uint64_t now);
    void decide_answer(std::uint64_t now);
    Instruction execute(std::uint32_t bits, std::uint64_t now);
    void report(const Instruction& instruction);

    Clock& clock_;
    ChipConfig config_;
    ChipArray array_;
    std::uint8_t data_ = 0x00;  // the last data-register byte
    bool miso_ = false;
    bool enabled_ = false;  // programming enable accepted since RESET rose
    std::uint64_t reset_rose_at_ = 0;
    int bit_count_ = 0;
    std::uint32_t shift_ = 0;
    // A read's answer from its 16th falling edge, shifted out one bit per falling edge.
    std::uint8_t answer_ = 0x00;
    Refusal answer_refusal_ = Refusal::not_enabled;
    std::uint32_t noise_ = 0x2545F491u;
    std::vector<PinObserver*> observers_;
};

}  // namespace kelpor::sim
