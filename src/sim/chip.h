// A simulated chip as seen through its serial programming pins: the AT89S8252, AT89S51 or
// AT89S52, the part its memory names. A state machine driven by what crosses the cable: every
// data-register byte (RESET bit 4, MOSI bit 5, SCK bit 6) and every status read (MISO on bit
// 6). It knows nothing of the program driving it. What differs from part to part is the part's
// model (sim/part_model.h); the framing below is every part's.
//
// Every access costs config.io_us on the clock and acts at the time it ends; the chip keeps
// its times in nanoseconds, its memory's cycles in whole microseconds. RESET must have
// been high for the settle time before programming enable is accepted (to the enable's last
// bit, or its first on a part that says so); RESET low leaves programming mode and clears the
// bit counter. MOSI is sampled on each rising edge of SCK, a byte at a time; the part's model
// says from an instruction's first byte how long it is (its frame: the head it decodes, then
// its data, one byte or a page's), and it runs on its last rising edge (the 24th, the 32nd, or
// a page transfer's 2064th). An answer byte is decided on the falling edge that begins it
// (the first once the head is in, a page's each in turn) and shifted out on MISO, most
// significant bit first, one bit per falling edge; MISO is low otherwise. Instructions the chip
// ignores (before programming enable, unknown, locked out, during a self-timed cycle) are still
// told to the observers, with executed false and the reason. Self-timed cycles run to their end
// even if RESET falls, but for an erase on a part that needs RESET held through it
// (sim/chip_array.h). A stuck code byte takes the write instruction and its cycle but keeps its
// value. With nochip nothing is decoded and MISO floats high.
//
// Each high and low phase of SCK while RESET is high is timed on the chip's clock (in
// nanoseconds) against the part's minimum in crystal clocks at the config's crystal (12 MHz
// unless it says otherwise). The data sheet promises nothing for a shorter phase: an
// instruction with one before its last rising edge is not taken (ignored, and an answer it was
// to give is 00h), and every such phase is counted. The high phase of its last bit comes after
// it ran, and is not held against it or the next one.
//
// Observers (sim/pins.h) are told of every pin change and every status read at the access's
// time, once the chip has acted on it, and of every instruction after the pin change of its
// last rising edge.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/chip_array.h"
#include "sim/chip_memory.h"
#include "sim/clock.h"
#include "sim/instruction.h"
#include "sim/part_model.h"
#include "sim/pins.h"

namespace kelpor::sim {

// What the report of a chip that saw SCK phases too short for it says of them, for whoever
// looks for it on standard error.
inline constexpr std::string_view kShortPhases = "under the data sheet's minimum";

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

    // Tells `observer` of the pins and instructions from the next access on; it must outlive
    // the chip.
    void subscribe(PinObserver& observer);

    Pins pins() const;
    const PartModel& model() const { return model_; }
    // SCK phases shorter than the part's minimum so far, and the shortest of them in ns.
    std::uint64_t short_phases() const { return short_phases_; }
    std::uint64_t shortest_phase_ns() const { return shortest_phase_ns_; }
    const ChipTiming& timing() const { return timing_; }

  private:
    void drive(std::uint8_t old, std::uint64_t now);
    void reset_changed(bool high, std::uint64_t now);
    void sck_rose(bool mosi, std::uint64_t now);
    void sck_fell(std::uint64_t now);
    void time_phase(std::uint64_t now, bool high);
    bool settled(std::uint64_t now) const;
    bool in_instruction() const;
    Decoded decode_head() const;
    void decide_answer(std::size_t data_byte, std::uint64_t now);
    Refusal give_answer(const Decoded& d, std::size_t data_byte, std::uint64_t now);
    Instruction execute(std::uint64_t now);

    Clock& clock_;
    ChipConfig config_;
    const PartModel& model_;
    ChipTiming timing_;
    ChipArray array_;
    std::uint8_t data_ = 0x00;  // the last data-register byte
    bool miso_ = false;
    bool enabled_ = false;             // programming enable accepted since RESET rose
    std::uint64_t reset_rose_at_ = 0;  // all in ns
    std::uint64_t first_rise_at_ = 0;  // of the instruction coming in
    std::uint64_t last_edge_at_ = 0;   // of SCK, or RESET's rise
    bool short_phase_ = false;         // in the instruction coming in
    ShortPhase shortest_in_{};         // the shortest of its short phases
    std::uint64_t short_phases_ = 0;
    std::uint64_t shortest_phase_ns_ = UINT64_MAX;
    // The instruction coming in: its whole bytes, the bits of the next (bit_count_ of them), and
    // once its first byte is in, its frame.
    std::vector<std::uint8_t> bytes_;
    std::uint8_t shift_ = 0;
    int bit_count_ = 0;
    Frame frame_{};
    // The answer byte being shifted out, one bit per falling edge; every one so far (a page
    // read's), and the first refusal among them.
    std::uint8_t answer_ = 0x00;
    std::vector<std::uint8_t> answers_;
    Refusal answer_refusal_ = Refusal::not_enabled;
    std::optional<Instruction> decoded_;  // on this access, for the observers
    std::uint32_t noise_ = 0x2545F491u;
    std::vector<PinObserver*> observers_;
};

// "the simulated AT89S8252 saw 8 SCK phases under the data sheet's minimum, 24 clocks at 12 MHz
// (2000 ns); the shortest lasted 1070 ns, and the instructions they fell in were ignored": what
// a simulated chip's device reports when it is put away; empty for a chip that saw none.
std::string short_phase_report(const Chip& chip);

}  // namespace kelpor::sim
