#include "sim/instruction_log.h"

#include <cinttypes>
#include <cstdio>

#include "sim/part_model.h"
#include "text/hex.h"

namespace kelpor::sim {
namespace {

using Kind = Instruction::Kind;

constexpr const char* kThreeByteHeader =
    "# KELPOR simulated chip: every instruction it received. Time in us from the start (as in\n"
    "# a vcd=PATH trace), the three bytes (a read's third is the chip's answer), what they ask\n"
    "# for, and whether the chip executed or ignored them.\n";

constexpr const char* kFourByteHeaderTail =
    ": every instruction it received. Time in us from the start\n"
    "# (as in a vcd=PATH trace), the four bytes (the fourth of a read and of programming enable\n"
    "# is the chip's answer), what they ask for, and whether the chip executed or ignored them.\n";

std::string header(const Chip& chip) {
    if (chip.model().instruction_bytes == 3) return kThreeByteHeader;
    return "# KELPOR simulated " + std::string(chip.model().name) + kFourByteHeaderTail;
}

std::string space_name(Space space) { return space == Space::code ? "code " : "data "; }

// The lock bits a lock-bit write programs: a 0 in bit 7, 6, 5 of the lock byte it asks for.
std::string lock_bits(std::uint8_t lock) {
    std::string bits;
    for (int n = 1; n <= 3; ++n)
        if ((lock & (0x100 >> n)) == 0) bits += " LB" + std::to_string(n);
    return bits.empty() ? " none" : bits;
}

std::string request(const Instruction& in) {
    switch (in.kind) {
        case Kind::enable:
            return "programming enable";
        case Kind::erase:
            return "chip erase";
        case Kind::lock_bits:
            return "write lock bits" + lock_bits(in.lock);
        case Kind::read:
            return "read " + space_name(in.space) + text::hex_h(in.address, 4);
        case Kind::write:
            return "write " + space_name(in.space) + text::hex_h(in.address, 4) + " = " +
                   text::hex_h(in.bytes.back(), 2);
        case Kind::read_lock_bits:
            return "read lock bits";
        case Kind::read_signature:
            return "read signature " + text::hex_h(in.address, 3);
        case Kind::read_page:
            return "read " + space_name(in.space) + "page " + text::hex_h(in.address, 4);
        case Kind::unknown:
            break;
    }
    return "unknown";
}

std::string outcome(const Instruction& in, const ChipTiming& timing) {
    switch (in.refusal) {
        case Refusal::none:
            if (in.kind == Kind::read_page) return "executed, answered the page";
            return in.answered ? "executed, answered " + text::hex_h(in.bytes.back(), 2)
                               : "executed";
        case Refusal::not_enabled:
            return "ignored: not in programming mode";
        case Refusal::reset_settling:
            return "ignored: RESET high for less than " + std::to_string(timing.reset_settle_us) +
                   " us";
        case Refusal::unknown:
            return "ignored: not an instruction of the chip";
        case Refusal::write_cycle:
            return "ignored: a byte write cycle is running";
        case Refusal::erase_cycle:
            return "ignored: a chip erase is running";
        case Refusal::lb1:
            return "ignored: lock bit 1 is programmed";
        case Refusal::lock_order:
            return "ignored: the lock bits before it are not programmed";
        case Refusal::sck_phase:
            return "ignored: SCK " + std::string(in.short_phase.high ? "high" : "low") + " for " +
                   std::to_string(in.short_phase.ns) + " ns, under " + minimum_phase(timing);
    }
    return "ignored";
}

}  // namespace

std::string request_of(const PartModel& part, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return "unknown";
    const Frame frame = part.frame(bytes.front());
    if (bytes.size() < frame.head + (frame.tail == 1 ? 1 : 0)) return "unknown";
    const Decoded decoded = part.decode(bytes.first(frame.head));
    Instruction in{};
    in.bytes.assign(bytes.begin(), bytes.end());
    in.kind = decoded.kind;
    in.space = decoded.space;
    in.address = decoded.address;
    in.lock = decoded.lock;
    return request(in);
}

std::string log_line(const Instruction& in, std::uint64_t time_us, const ChipTiming& timing) {
    char time[24];
    std::snprintf(time, sizeof time, "%10" PRIu64 " ", time_us);
    std::string line = time;
    for (const std::uint8_t byte : in.bytes) line += " " + text::hex(byte, 2);
    std::string what = request(in);
    if (what.size() < 27) what.resize(27, ' ');
    return line + "  " + what + "  " + outcome(in, timing);
}

InstructionLog::InstructionLog(const std::string& path, std::uint64_t start_us, const Chip& chip)
    : file_(path, "the instruction log"), start_us_(start_us), timing_(chip.timing()) {
    file_.put(header(chip).c_str());
}

void InstructionLog::instruction_decoded(const Instruction& instruction) {
    const std::uint64_t time =
        instruction.time_us > start_us_ ? instruction.time_us - start_us_ : 0;
    file_.put((log_line(instruction, time, timing_) + "\n").c_str());
}

void InstructionLog::close() { file_.close(); }

}  // namespace kelpor::sim
