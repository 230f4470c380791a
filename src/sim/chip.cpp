#include "sim/chip.h"

#include <algorithm>

#include "cable/pinout.h"

namespace kelpor::sim {
namespace {

constexpr std::uint8_t kReset = cable::kCable.reset;
constexpr std::uint8_t kMosi = cable::kCable.mosi;
constexpr std::uint8_t kSck = cable::kCable.sck;
constexpr std::uint8_t kMiso = cable::kCable.miso;

using Kind = Instruction::Kind;

std::uint8_t byte_of(std::uint32_t bits, int index_from_low) {
    return static_cast<std::uint8_t>((bits >> (8 * index_from_low)) & 0xFF);
}

// The instruction's bytes in the order they came, from its `count` last bits.
std::vector<std::uint8_t> bytes_of(std::uint32_t bits, int count) {
    std::vector<std::uint8_t> bytes;
    for (int i = count - 1; i >= 0; --i) bytes.push_back(byte_of(bits, i));
    return bytes;
}

// The memory array keeps its cycles in whole microseconds.
std::uint64_t us(std::uint64_t ns) { return ns / 1000; }

bool reads(Kind kind) {
    return kind == Kind::read || kind == Kind::read_lock_bits || kind == Kind::read_signature;
}

// LB3..LB1 in bits 4..2, a 1 for a programmed bit, from the stored lock byte.
std::uint8_t lock_bits_shown(std::uint8_t lock) {
    const auto shown = static_cast<std::uint8_t>(~lock & 0xE0);
    return static_cast<std::uint8_t>(((shown & 0x80) >> 5) | ((shown & 0x40) >> 3) |
                                     ((shown & 0x20) >> 1));
}

}  // namespace

Chip::Chip(Clock& clock, ChipConfig config, ChipMemory memory)
    : clock_(clock),
      config_(config),
      model_(*memory.part),
      timing_(timing_of(model_, config)),
      bits_(static_cast<int>(8 * model_.instruction_bytes)),
      array_(model_, timing_, config.stuck, memory) {}

void Chip::write_data(std::uint8_t value) {
    const Access access(clock_, config_.io_us);
    const std::uint64_t now = access.end_ns();
    const Pins before = pins();
    const std::uint8_t old = data_;
    data_ = value;
    if (!config_.nochip) drive(old, now);
    if (observers_.empty()) {
        decoded_.reset();
        return;
    }
    const PinChange change{now, before, pins()};
    if (change.after != change.before)
        for (PinObserver* observer : observers_) observer->pins_changed(change);
    if (!decoded_) return;
    for (PinObserver* observer : observers_) observer->instruction_decoded(*decoded_);
    decoded_.reset();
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
    const std::uint64_t now = access.end_ns();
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
        last_edge_at_ = now;
        return;
    }
    enabled_ = false;
    bit_count_ = 0;
    shift_ = 0;
    miso_ = false;
    short_phase_ = false;
    shortest_in_ = {};
    array_.reset_fell(us(now));
}

void Chip::time_phase(std::uint64_t now, bool high) {
    const std::uint64_t length = now - last_edge_at_;
    last_edge_at_ = now;
    if (length >= timing_.min_sck_phase_ns) return;
    if (!short_phase_ || length < shortest_in_.ns) shortest_in_ = {high, length};
    short_phase_ = true;
    ++short_phases_;
    shortest_phase_ns_ = std::min(shortest_phase_ns_, length);
}

void Chip::sck_rose(bool mosi, std::uint64_t now) {
    time_phase(now, false);
    if (bit_count_ == 0) first_rise_at_ = now;
    shift_ = (shift_ << 1) | (mosi ? 1u : 0u);
    if (++bit_count_ < bits_) return;
    const std::uint32_t bits = bits_ == 32 ? shift_ : shift_ & ((1u << bits_) - 1);
    bit_count_ = 0;
    shift_ = 0;
    decoded_ = execute(bits, now);
    short_phase_ = false;
    shortest_in_ = {};
}

void Chip::sck_fell(std::uint64_t now) {
    // The last bit's high phase comes after its instruction has run: it is not held against it.
    if (bit_count_ != 0)
        time_phase(now, true);
    else
        last_edge_at_ = now;
    const int answer_at = bits_ - 8;
    if (bit_count_ == answer_at) {
        decide_answer(now);
        miso_ = (answer_ & 0x80) != 0;
    } else if (bit_count_ > answer_at) {
        miso_ = ((answer_ >> (bits_ - 1 - bit_count_)) & 1) != 0;
    } else {
        miso_ = false;
    }
}

bool Chip::settled(std::uint64_t now) const {
    const std::uint64_t until = model_.settle_to_first_bit ? first_rise_at_ : now;
    return until - reset_rose_at_ >= std::uint64_t{timing_.reset_settle_us} * 1000;
}

// From the bytes before the last one, which are the low bits of `bits`.
Decoded Chip::decode_head(std::uint32_t bits) const {
    const std::vector<std::uint8_t> head = bytes_of(bits, bits_ / 8 - 1);
    return model_.decode(head);
}

void Chip::decide_answer(std::uint64_t now) {
    answer_ = 0x00;
    answer_refusal_ = Refusal::not_enabled;
    const Decoded d = decode_head(shift_);
    if (short_phase_) {
        answer_refusal_ = Refusal::sck_phase;
        return;
    }
    if (d.kind == Kind::enable) {
        if (d.answer && settled(now)) answer_ = *d.answer;
        return;
    }
    if (!reads(d.kind) || !enabled_) return;
    if (d.kind == Kind::read) {
        if (const auto value = array_.read(d.space, d.address, us(now))) {
            answer_ = *value;
            answer_refusal_ = Refusal::none;
        } else {
            answer_refusal_ = Refusal::write_cycle;
        }
        return;
    }
    answer_refusal_ = array_.busy(us(now));
    if (answer_refusal_ != Refusal::none) return;
    answer_ = d.kind == Kind::read_lock_bits ? lock_bits_shown(array_.memory(us(now)).lock)
                                             : d.answer.value_or(0xFF);
}

Instruction Chip::execute(std::uint32_t bits, std::uint64_t now) {
    const Decoded d = decode_head(bits >> 8);
    Instruction in{bytes_of(bits, bits_ / 8),
                   false,
                   Refusal::not_enabled,
                   d.kind,
                   d.space,
                   d.address,
                   d.lock,
                   false,
                   us(now)};
    if (reads(d.kind) || (d.kind == Kind::enable && d.answer)) {
        in.bytes.back() = answer_;
        in.answered = true;
    }
    if (short_phase_) {
        in.refusal = Refusal::sck_phase;
        in.short_phase = shortest_in_;
        return in;
    }
    switch (d.kind) {
        case Kind::read:
        case Kind::read_lock_bits:
        case Kind::read_signature:
            in.refusal = answer_refusal_;
            break;
        case Kind::enable:
            if (settled(now)) enabled_ = true;
            in.refusal = enabled_ ? Refusal::none : Refusal::reset_settling;
            break;
        case Kind::erase:
            if (enabled_) in.refusal = array_.erase(us(now));
            break;
        case Kind::lock_bits:
            if (enabled_) in.refusal = array_.write_lock_bits(d.lock, us(now));
            break;
        case Kind::write:
            if (enabled_) in.refusal = array_.write(d.space, d.address, in.bytes.back(), us(now));
            break;
        case Kind::unknown:
            in.refusal = Refusal::unknown;
            break;
    }
    in.executed = in.refusal == Refusal::none;
    return in;
}

std::string short_phase_report(const Chip& chip) {
    const std::uint64_t n = chip.short_phases();
    if (n == 0) return {};
    return "the simulated " + std::string(chip.model().name) + " saw " + std::to_string(n) +
           (n == 1 ? " SCK phase " : " SCK phases ") + std::string(kShortPhases) + ", " +
           minimum_phase(chip.timing()) + "; the shortest lasted " +
           std::to_string(chip.shortest_phase_ns()) +
           " ns, and the instructions they fell in were ignored";
}

}  // namespace kelpor::sim
