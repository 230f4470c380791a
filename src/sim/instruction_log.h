// A log of every instruction the simulated chip received, one line each, with whether it was
// executed or ignored and why: the evidence for a programming that failed. A header of lines
// that start with "#", then one line for each instruction:
//
//      10095  AC 53 00  programming enable           executed
//      10191  FA FF 42  write code 1FFFh = 42h       executed
//      10287  02 11 43  write code 0011h = 43h       ignored: a byte write cycle is running
//      10479  F9 FF C2  read code 1FFFh              executed, answered C2h
//
// the chip's time in microseconds from the start (the same time as a vcd=PATH trace; ten
// columns), the bytes as the chip took them (three, or four on the AT89S51 and AT89S52; the
// last of a read, and of an AT89S51's or AT89S52's programming enable, is the chip's answer; a
// page read's 258 are its 30h, the page's address byte and the 256 it answered, "read code
// page 1F00h"), what they ask for (27 columns) and the outcome, each column two blanks from
// the next. The log is one of the chip's observers: it writes the instructions it is told of.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "sim/chip.h"
#include "sim/output_file.h"
#include "sim/pins.h"

namespace kelpor::sim {

class InstructionLog final : public PinObserver {
  public:
    // Of `chip`, its times counted from `start_us` on the chip's time. Throws
    // device::DeviceError naming the file when it cannot be created.
    InstructionLog(const std::string& path, std::uint64_t start_us, const Chip& chip);

    void instruction_decoded(const Instruction& instruction) override;
    // Flushes and closes; throws std::runtime_error naming the file when the log was not
    // written in full. Later calls do nothing.
    void close();

    // The file it is written over (OutputFile).
    const OutputFile& file() const { return file_; }

  private:
    OutputFile file_;
    std::uint64_t start_us_;
    ChipTiming timing_;
};

// What `bytes` ask of `part`, as its chip decodes them and its log says it: "read code 1FFFh",
// "write lock bits LB1", "unknown" (also for fewer bytes than the instruction's head). For a
// log of what a programmer sent, where no simulated chip stands.
std::string request_of(const PartModel& part, std::span<const std::uint8_t> bytes);

// One line of the log, without its line end, for a chip with `timing`: for the log and its
// tests.
std::string log_line(const Instruction& instruction, std::uint64_t time_us,
                     const ChipTiming& timing);

}  // namespace kelpor::sim
