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
// columns), the three bytes as the chip took them (a read's third is the chip's answer), what
// they ask for and the outcome, each column two blanks from the next.
#pragma once

#include <cstdint>
#include <string>

#include "sim/chip.h"
#include "sim/output_file.h"

namespace kelpor::sim {

class InstructionLog {
  public:
    // Times count from `start_us` on the chip's time. Throws device::DeviceError naming the
    // file when it cannot be created.
    InstructionLog(const std::string& path, std::uint64_t start_us, const ChipConfig& config);

    void record(const Instruction& instruction);
    // Flushes and closes; throws std::system_error naming the file when the log was not
    // written in full. Later calls do nothing.
    void close();

  private:
    OutputFile file_;
    std::uint64_t start_us_;
    std::uint32_t reset_settle_us_;
};

// One line of the log, without its line end: for the log and its tests.
std::string log_line(const Instruction& instruction, std::uint64_t time_us,
                     std::uint32_t reset_settle_us);

}  // namespace kelpor::sim
