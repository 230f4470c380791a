#include "test_programmer.h"

#include <algorithm>

#include "text/hex.h"

namespace kelpor::test {
namespace {

// The bytes as they go out: those an answer is clocked in for as 00h.
std::string bytes_of(const Instruction& instruction) {
    std::string shown;
    for (std::size_t i = 0; i < instruction.length; ++i) {
        const bool in = ((instruction.clocked_in >> i) & 1U) != 0;
        shown += (shown.empty() ? "" : " ") + text::hex(in ? 0 : instruction.bytes[i], 2);
    }
    return shown;
}

}  // namespace

void TestProgrammer::call(const std::string& what) {
    if (before_call) before_call(what);
    calls.push_back(what);
}

Capabilities TestProgrammer::capabilities() {
    Capabilities caps = takes;
    caps.depth = on_the_way_at_once;
    return caps;
}

// The instruction on the chip's pins: the byte MISO showed during its last answering byte, and
// a page read's bytes after it.
TestProgrammer::Kept TestProgrammer::clock_in(const Instruction& instruction) {
    Kept kept;
    for (std::size_t i = 0; i < instruction.length; ++i) {
        const bool in = ((instruction.clocked_in >> i) & 1U) != 0;
        const auto miso = static_cast<std::uint8_t>(wire_.shift(in ? 0 : instruction.bytes[i], 8));
        if (in || i + 1 == instruction.length) kept.answer.byte = miso;
    }
    for (std::size_t i = 0; i < instruction.page_in; ++i)
        kept.page.push_back(static_cast<std::uint8_t>(wire_.shift(0, 8)));
    if (!kept.page.empty()) kept.answer.byte = kept.page.back();
    clock_.advance_us(us_per_instruction);
    return kept;
}

// The write, then its read-backs, as KELPOR's firmware makes them on the board.
TestProgrammer::Kept TestProgrammer::checked(const CheckedWrite& write) {
    if (write_failed_) return {.answer = {.matched = false, .skipped = true}, .page = {}};
    if (write.write.length != 0) clock_in(write.write);
    clock_.advance_us((write.first_read_back_ns + 999) / 1000);
    Kept kept;
    for (std::uint8_t i = 0; i < write.read_backs; ++i) {
        kept = clock_in(write.read_back);
        if (kept.answer.byte == write.expected) return kept;
    }
    kept.answer.matched = false;
    write_failed_ = true;
    return kept;
}

// RESET high, then the programmer's own enable, as the ArduinoISP sketch sends it.
void TestProgrammer::raise_reset(const ProgrammingSetup& setup) {
    call("enter " + text::hex(setup.device_code, 2) + " " + std::to_string(setup.flash_size));
    if (entered_) misuses.emplace_back("enter while in programming mode");
    entered_ = true;
    write_failed_ = false;
    wire_.reset(true);
    if (takes.raw_bytes)
        clock_.advance_us(setup.settle_us);  // the firmware's settle, as it is told
    else
        clock_in({.bytes = {0xAC, 0x53, 0x00, 0x00}, .length = 4});
}

void TestProgrammer::check_sent(const std::string& what) {
    call(what);
    if (!entered_) misuses.emplace_back("send outside programming mode");
    if (answers_.size() >= on_the_way_at_once)
        misuses.emplace_back("send with " + std::to_string(answers_.size()) + " on their way");
}

void TestProgrammer::send(const Instruction& instruction) {
    check_sent("send " + bytes_of(instruction));
    if (!takes.raw_bytes && !takes.takes_length(instruction.length))
        misuses.emplace_back("an instruction of " + std::to_string(instruction.length) + " bytes");
    if (instruction.page_in != 0 && !takes.pages) misuses.emplace_back("a page read");
    answers_.push_back(clock_in(instruction));
    most_on_the_way = std::max(most_on_the_way, answers_.size());
}

void TestProgrammer::send(const CheckedWrite& write) {
    check_sent("check " + bytes_of(write.write) + ", " + bytes_of(write.read_back) + " for " +
               text::hex(write.expected, 2));
    if (!takes.checks_writes) misuses.emplace_back("a checked write");
    answers_.push_back(checked(write));
    most_on_the_way = std::max(most_on_the_way, answers_.size());
}

Answer TestProgrammer::answer(std::span<std::uint8_t> page) {
    call("answer");
    if (answers_.empty()) {
        misuses.emplace_back("answer with nothing on its way");
        return {.byte = 0xEE};
    }
    const Kept kept = answers_.front();
    answers_.pop_front();
    std::copy_n(kept.page.begin(), std::min(kept.page.size(), page.size()), page.begin());
    return kept.answer;
}

void TestProgrammer::hold(std::uint32_t microseconds) {
    call("wait " + std::to_string(microseconds));
    if (!answers_.empty()) misuses.emplace_back("wait with instructions on their way");
    clock_.advance_us(microseconds);
}

// What is on its way is let through, its answers dropped.
void TestProgrammer::release() {
    call("leave");
    answers_.clear();
    entered_ = false;
    wire_.reset(false);
}

}  // namespace kelpor::test
