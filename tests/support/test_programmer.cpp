#include "test_programmer.h"

#include "text/hex.h"

namespace kelpor::test {
namespace {

std::string bytes_of(const std::array<std::uint8_t, 4>& bytes) {
    std::string shown;
    for (const std::uint8_t b : bytes) shown += (shown.empty() ? "" : " ") + text::hex(b, 2);
    return shown;
}

}  // namespace

void TestProgrammer::call(const std::string& what) { calls.push_back(what); }

// The instruction on the chip's pins; the byte MISO showed during its fourth.
std::uint8_t TestProgrammer::clock_in(const std::array<std::uint8_t, 4>& instruction) {
    const std::uint8_t in =
        wire_.send(instruction[0], instruction[1], instruction[2], instruction[3])[3];
    clock_.advance_us(us_per_instruction);
    return in;
}

// RESET high, then the programmer's own enable, as the ArduinoISP sketch sends it.
void TestProgrammer::enter(std::uint8_t device_code, std::uint32_t flash_size) {
    call("enter " + text::hex(device_code, 2) + " " + std::to_string(flash_size));
    if (entered_) misuses.emplace_back("enter while in programming mode");
    entered_ = true;
    wire_.reset(true);
    clock_in({0xAC, 0x53, 0x00, 0x00});
}

void TestProgrammer::send(const std::array<std::uint8_t, 4>& instruction) {
    call("send " + bytes_of(instruction));
    if (!entered_) misuses.emplace_back("send outside programming mode");
    if (answers_.size() >= on_the_way_at_once)
        misuses.emplace_back("send with " + std::to_string(answers_.size()) + " on their way");
    answers_.push_back(clock_in(instruction));
    most_on_the_way = std::max(most_on_the_way, answers_.size());
}

std::uint8_t TestProgrammer::answer() {
    call("answer");
    if (answers_.empty()) {
        misuses.emplace_back("answer with nothing on its way");
        return 0xEE;
    }
    const std::uint8_t byte = answers_.front();
    answers_.pop_front();
    return byte;
}

void TestProgrammer::wait(std::uint32_t microseconds) {
    call("wait " + std::to_string(microseconds));
    if (!answers_.empty()) misuses.emplace_back("wait with instructions on their way");
    clock_.advance_us(microseconds);
}

// What is on its way is let through, its answers dropped.
void TestProgrammer::leave() {
    call("leave");
    answers_.clear();
    entered_ = false;
    wire_.reset(false);
}

}  // namespace kelpor::test
