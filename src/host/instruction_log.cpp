#include "host/instruction_log.h"

#include <time.h>

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "sim/instruction_log.h"
#include "text/hex.h"

namespace kelpor::host {
namespace {

std::uint64_t monotonic_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);  // cannot fail for this clock
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

// The bytes as they went, the answer in the last byte it was clocked in for.
std::vector<std::uint8_t> bytes_of(const Instruction& in, std::uint8_t answer) {
    std::vector<std::uint8_t> bytes(in.bytes.begin(), in.bytes.begin() + in.length);
    for (std::size_t i = in.length; i-- > 0;)
        if ((in.clocked_in >> i) & 1U) {
            bytes[i] = answer;
            break;
        }
    return bytes;
}

std::string checked_outcome(const CheckedWrite& write, const Answer& answer) {
    if (answer.skipped) return "not read back: a byte before it did not read back as written";
    if (answer.matched) return "read back as written";
    return "read back " + text::hex_h(answer.byte, 2) + " " + std::to_string(write.read_backs) +
           " times, never " + text::hex_h(write.expected, 2);
}

}  // namespace

InstructionLog::InstructionLog(const std::string& path, const sim::PartModel& part,
                               const std::string& port)
    : file_(path, "the instruction log"), part_(part), start_ns_(monotonic_ns()) {
    file_.put(("# KELPOR: every instruction sent on " + port + ", for the " +
               std::string(part.name) +
               ".\n# Time in us from the start, the bytes (each the chip answered in shown as it "
               "answered), what\n# they ask for as the part decodes them, and what came back.\n")
                  .c_str());
}

std::uint64_t InstructionLog::now_us() const { return (monotonic_ns() - start_ns_) / 1000; }

void InstructionLog::sent(const Instruction& instruction) {
    on_the_way_.push_back({now_us(), instruction, std::nullopt});
}

void InstructionLog::sent(const CheckedWrite& write) {
    on_the_way_.push_back({now_us(), write.write, write});
}

void InstructionLog::put(std::uint64_t at_us, std::span<const std::uint8_t> bytes,
                         const std::string& outcome) {
    char time[24];
    std::snprintf(time, sizeof time, "%10" PRIu64 " ", at_us);
    std::string line = time;
    for (const std::uint8_t byte : bytes) line += " " + text::hex(byte, 2);
    if (line.size() < 11 + 12) line.resize(11 + 12, ' ');  // four bytes wide, as a column
    std::string what = sim::request_of(part_, bytes);
    if (what.size() < 27) what.resize(27, ' ');
    file_.put((line + "  " + what + "  " + outcome + "\n").c_str());
}

void InstructionLog::answered(const Answer& answer, std::span<const std::uint8_t> page) {
    if (on_the_way_.empty()) return;
    const OnItsWay item = on_the_way_.front();
    on_the_way_.pop_front();
    if (item.checked) {
        const CheckedWrite& write = *item.checked;
        if (write.write.length != 0) put(item.at_us, bytes_of(write.write, 0), "sent");
        put(item.at_us, bytes_of(write.read_back, answer.byte), checked_outcome(write, answer));
        return;
    }
    std::vector<std::uint8_t> bytes = bytes_of(item.instruction, answer.byte);
    const std::size_t in_page = std::min<std::size_t>(item.instruction.page_in, page.size());
    bytes.insert(bytes.end(), page.begin(), page.begin() + static_cast<std::ptrdiff_t>(in_page));
    const bool answers = item.instruction.answers();
    put(item.at_us, bytes,
        !answers       ? "sent"
        : in_page != 0 ? "answered the page"
                       : "answered " + text::hex_h(answer.byte, 2));
}

void InstructionLog::close() {
    while (!on_the_way_.empty()) {
        const OnItsWay& item = on_the_way_.front();
        put(item.at_us, bytes_of(item.instruction, 0), "sent, no answer taken");
        on_the_way_.pop_front();
    }
    file_.close();
}

}  // namespace kelpor::host
