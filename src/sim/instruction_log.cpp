#include "sim/instruction_log.h"

#include <cinttypes>
#include <cstdio>

namespace kelpor::sim {
namespace {

using Kind = Instruction::Kind;

constexpr const char* kHeader =
    "# KELPOR simulated chip: every instruction it received. Time in us from the start (as in\n"
    "# a vcd=PATH trace), the three bytes (a read's third is the chip's answer), what they ask\n"
    "# for, and whether the chip executed or ignored them.\n";

std::string hex(unsigned value, int digits) {
    char text[8];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

std::string space_name(Space space) { return space == Space::code ? "code " : "data "; }

// The lock bits a lock-bit write programs: a 0 in bit 7, 6, 5 of its second byte.
std::string lock_bits(std::uint8_t second_byte) {
    std::string bits;
    for (int n = 1; n <= 3; ++n)
        if ((second_byte & (0x100 >> n)) == 0) bits += " LB" + std::to_string(n);
    return bits.empty() ? " none" : bits;
}

std::string request(const Instruction& in) {
    switch (in.kind) {
        case Kind::enable:
            return "programming enable";
        case Kind::erase:
            return "chip erase";
        case Kind::lock_bits:
            return "write lock bits" + lock_bits(in.bytes[1]);
        case Kind::read:
            return "read " + space_name(in.space) + hex(in.address, 4) + "h";
        case Kind::write:
            return "write " + space_name(in.space) + hex(in.address, 4) +
                   "h = " + hex(in.bytes[2], 2) + "h";
        case Kind::unknown:
            break;
    }
    return "unknown";
}

std::string outcome(const Instruction& in, std::uint32_t reset_settle_us) {
    switch (in.refusal) {
        case Refusal::none:
            return in.kind == Kind::read ? "executed, answered " + hex(in.bytes[2], 2) + "h"
                                         : "executed";
        case Refusal::not_enabled:
            return "ignored: not in programming mode";
        case Refusal::reset_settling:
            return "ignored: RESET high for less than " + std::to_string(reset_settle_us) + " us";
        case Refusal::unknown:
            return "ignored: not an instruction of the chip";
        case Refusal::write_cycle:
            return "ignored: a byte write cycle is running";
        case Refusal::erase_cycle:
            return "ignored: a chip erase is running";
        case Refusal::lb1:
            return "ignored: lock bit 1 is programmed";
    }
    return "ignored";
}

}  // namespace

std::string log_line(const Instruction& in, std::uint64_t time_us, std::uint32_t reset_settle_us) {
    char start[48];
    std::snprintf(start, sizeof start, "%10" PRIu64 "  %02X %02X %02X  ", time_us, in.bytes[0],
                  in.bytes[1], in.bytes[2]);
    std::string what = request(in);
    if (what.size() < 27) what.resize(27, ' ');
    return start + what + "  " + outcome(in, reset_settle_us);
}

InstructionLog::InstructionLog(const std::string& path, std::uint64_t start_us,
                               const ChipConfig& config)
    : file_(path, "the instruction log"),
      start_us_(start_us),
      reset_settle_us_(config.reset_settle_us) {
    file_.put(kHeader);
}

void InstructionLog::record(const Instruction& instruction) {
    const std::uint64_t time =
        instruction.time_us > start_us_ ? instruction.time_us - start_us_ : 0;
    file_.put((log_line(instruction, time, reset_settle_us_) + "\n").c_str());
}

void InstructionLog::close() { file_.close(); }

}  // namespace kelpor::sim
