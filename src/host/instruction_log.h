// The log of --log=FILE: every instruction the program sends on the run's port, whatever stands
// behind it (a printer port, GPIO lines, an Arduino, a simulated chip), one line each, as the
// simulated chip's own log writes them:
//
//      10095  AC 53 00 69  programming enable           answered 69h
//      10191  40 1F FF 42  write code 1FFFh = 42h       sent
//      10287  20 1F FF 42  read code 1FFFh              answered 42h
//
// when it went, in microseconds from the start on the monotonic clock (ten columns); its bytes
// as they went, with the chip's answer in the byte it was clocked in for (a page read's
// page after them); what the bytes ask of the part, as the simulated part's decoding reads
// them (written from its data sheet, not from the program's rows; 27 columns); and what came
// back. A write a programmer reads back itself is its write's line and its read-back's, with
// the outcome. Each column two blanks from the next; a header of lines that start with "#".
// The file follows the rules of every output (sim::OutputFile): looked up once, never put over
// another file, in place only once written in full at the end of a run that ran.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>

#include "platform/programmer.h"
#include "sim/output_file.h"
#include "sim/part_model.h"

namespace kelpor::host {

class InstructionLog {
  public:
    // For the part of `part` (the AT89S52's decoding for an AT89S52), the instructions sent on
    // `port` ("LPT1 (arduino:/dev/ttyACM0)"). Throws device::DeviceError naming the file where
    // it may not be kept or cannot be begun.
    InstructionLog(const std::string& path, const sim::PartModel& part, const std::string& port);

    void sent(const Instruction& instruction);
    void sent(const CheckedWrite& write);
    void answered(const Answer& answer, std::span<const std::uint8_t> page);
    // Writes what is on its way as unanswered and puts the file in place; throws
    // std::runtime_error naming it where it was not written in full. Later calls do nothing.
    void close();

  private:
    struct OnItsWay {
        std::uint64_t at_us = 0;
        Instruction instruction;
        std::optional<CheckedWrite> checked;
    };
    std::uint64_t now_us() const;
    void put(std::uint64_t at_us, std::span<const std::uint8_t> bytes, const std::string& outcome);

    sim::OutputFile file_;
    const sim::PartModel& part_;
    std::uint64_t start_ns_;
    std::deque<OnItsWay> on_the_way_;
};

}  // namespace kelpor::host
