#include "sim/chip.h"

#include "device/pinout.h"

namespace kelpor::sim {
namespace {

constexpr std::uint8_t kReset = device::kCable.reset;
constexpr std::uint8_t kMosi = device::kCable.mosi;
constexpr std::uint8_t kSck = device::kCable.sck;
constexpr std::uint8_t kMiso = device::kCable.miso;

using Kind = Instruction::Kind;

struct Decoded {
    Kind kind;
    Space space;
    std::uint16_t address;
};

// From the first two bytes. Address bits the array does not have are not decoded.
Decoded decode(std::uint8_t first, std::uint8_t second) {
    if (first == 0xAC) {
        if (second == 0x53) return {Kind::enable, Space::code, 0};
        if ((second & 0x07) == 0x04) return {Kind::erase, Space::code, 0};
        if ((second & 0x07) == 0x07) return {Kind::lock_bits, Space::code, 0};
        return {Kind::unknown, Space::code, 0};
    }
    const auto code_address = static_cast<std::uint16_t>(((first >> 3) << 8) | second);
    const auto data_address = static_cast<std::uint16_t>((((first >> 3) & 0x07) << 8) | second);
    switch (first & 0x07) {
        case 0x01:
            return {Kind::read, Space::code, code_address};
        case 0x02:
            return {Kind::write, Space::code, code_address};
        case 0x05:
            return {Kind::read, Space::data, data_address};
        case 0x06:
            return {Kind::write, Space::data, data_address};
        default:
            return {Kind::unknown, Space::code, 0};
    }
}

std::uint8_t byte_of(std::uint32_t bits, int index_from_low) {
    return static_cast<std::uint8_t>((bits >> (8 * index_from_low)) & 0xFF);
}

}  // namespace

Chip::Chip(Clock& clock, ChipConfig config, ChipMemory memory)
    : clock_(clock), config_(config), array_(config, memory) {}

void Chip::write_data(std::uint8_t value) {
    const Access access(clock_, config_.io_us);
    const std::uint64_t now = access.end_us();
    const Pins before = pins();
    const std::uint8_t old = data_;
    data_ = value;
    if (!config_.nochip) drive(old, now);
    if (observers_.empty()) return;
    const PinChange change{now, before, pins()};
    if (change.after == change.before) return;
    for (PinObserver* observer : observers_) observer->pins_changed(change);
}

void Chip::drive(std::uint8_t old, std::uint64_t now) {
    const bool reset = (data_ & kReset) != 0;
    if (reset != ((old & kReset) != 0)) reset_changed(reset, now);
    if (!reset) return;
    const bool sck = (data_ & kSck) != 0;
    if (sck == ((old & kSck) != 0)) return;
    if (sck)
        sck_rose((data_ & kMosi) != 0, now);
    else
        sck_fell(now);
}

std::uint8_t Chip::read_status() {
    const Access access(clock_, config_.io_us);
    const std::uint64_t now = access.end_us();
    // The unconnected status bits float: xorshift noise, so nothing may depend on them. Bit 6
    // (MISO) is left clear here.
    noise_ ^= noise_ << 13;
    noise_ ^= noise_ >> 17;
    noise_ ^= noise_ << 5;
    const auto floating = static_cast<std::uint8_t>((noise_ >> 24) & 0xBFu);
    const Pins now_pins = pins();
    for (PinObserver* observer : observers_) observer->status_read(now, now_pins);
    return now_pins.miso ? static_cast<std::uint8_t>(floating | kMiso) : floating;
}

void Chip::subscribe(PinObserver& observer) { observers_.push_back(&observer); }

const ChipMemory& Chip::memory() { return array_.memory(clock_.now_us()); }

const ChipMemory& Chip::finish_cycles() { return array_.finish_cycles(); }

Pins Chip::pins() const {
    return {(data_ & kReset) != 0, (data_ & kMosi) != 0, (data_ & kSck) != 0,
            config_.nochip || miso_};
}

void Chip::reset_changed(bool high, std::uint64_t now) {
    if (high) {
        reset_rose_at_ = now;
        return;
    }
    enabled_ = false;
    bit_count_ = 0;
    shift_ = 0;
    miso_ = false;
}

void Chip::sck_rose(bool mosi, std::uint64_t now) {
    shift_ = (shift_ << 1) | (mosi ? 1u : 0u);
    if (++bit_count_ < 24) return;
    const std::uint32_t bits = shift_ & 0xFFFFFF;
    bit_count_ = 0;
    shift_ = 0;
    report(execute(bits, now));
}

void Chip::sck_fell(std::uint64_t now) {
    if (bit_count_ == 16) {
        decide_answer(now);
        miso_ = (answer_ & 0x80) != 0;
    } else if (bit_count_ > 16) {
        miso_ = ((answer_ >> (23 - bit_count_)) & 1) != 0;
    } else {
        miso_ = false;
    }
}

void Chip::decide_answer(std::uint64_t now) {
    answer_ = 0x00;
    answer_refusal_ = Refusal::not_enabled;
    const Decoded d = decode(byte_of(shift_, 1), byte_of(shift_, 0));
    if (d.kind != Kind::read || !enabled_) return;
    if (const auto value = array_.read(d.space, d.address, now)) {
        answer_ = *value;
        answer_refusal_ = Refusal::none;
    } else {
        answer_refusal_ = Refusal::write_cycle;
    }
}

Instruction Chip::execute(std::uint32_t bits, std::uint64_t now) {
    const std::array<std::uint8_t, 3> bytes{byte_of(bits, 2), byte_of(bits, 1), byte_of(bits, 0)};
    const Decoded d = decode(bytes[0], bytes[1]);
    Instruction in{bytes, false, Refusal::not_enabled, d.kind, d.space, d.address, now};
    switch (d.kind) {
        case Kind::read:
            in.bytes[2] = answer_;
            in.refusal = answer_refusal_;
            break;
        case Kind::enable:
            if (now - reset_rose_at_ >= config_.reset_settle_us) enabled_ = true;
            in.refusal = enabled_ ? Refusal::none : Refusal::reset_settling;
            break;
        case Kind::erase:
            if (enabled_) in.refusal = array_.erase(now);
            break;
        case Kind::lock_bits:
            if (enabled_) in.refusal = array_.write_lock_bits(in.bytes[1], now);
            break;
        case Kind::write:
            if (enabled_) in.refusal = array_.write(d.space, d.address, in.bytes[2], now);
            break;
        case Kind::unknown:
            in.refusal = Refusal::unknown;
            break;
    }
    in.executed = in.refusal == Refusal::none;
    return in;
}

void Chip::report(const Instruction& instruction) {
    if (on_instruction) on_instruction(instruction);
}

}  // namespace kelpor::sim
