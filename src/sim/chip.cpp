#include "sim/chip.h"

#include <algorithm>
#include <utility>

#include "cable/pinout.h"

namespace kelpor::sim {
namespace {

constexpr std::uint8_t kReset = cable::kCable.reset;
constexpr std::uint8_t kMosi = cable::kCable.mosi;
constexpr std::uint8_t kSck = cable::kCable.sck;
constexpr std::uint8_t kMiso = cable::kCable.miso;

using Kind = Instruction::Kind;

// The memory array keeps its cycles in whole microseconds.
std::uint64_t us(std::uint64_t ns) { return ns / 1000; }

bool reads(Kind kind) {
    return kind == Kind::read || kind == Kind::read_lock_bits || kind == Kind::read_signature ||
           kind == Kind::read_page;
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
      array_(model_, timing_, config.stuck, std::move(memory)) {}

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
    bytes_.clear();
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

bool Chip::in_instruction() const { return bit_count_ != 0 || !bytes_.empty(); }

void Chip::sck_rose(bool mosi, std::uint64_t now) {
    time_phase(now, false);
    if (!in_instruction()) first_rise_at_ = now;
    shift_ = static_cast<std::uint8_t>((static_cast<unsigned>(shift_) << 1U) | (mosi ? 1U : 0U));
    if (++bit_count_ < 8) return;
    bytes_.push_back(shift_);
    bit_count_ = 0;
    shift_ = 0;
    if (bytes_.size() == 1) frame_ = model_.frame(bytes_.front());
    if (bytes_.size() < frame_.head + frame_.tail) return;
    decoded_ = execute(now);
    bytes_.clear();
    short_phase_ = false;
    shortest_in_ = {};
}

void Chip::sck_fell(std::uint64_t now) {
    // The last bit's high phase comes after its instruction has run: it is not held against it.
    if (in_instruction())
        time_phase(now, true);
    else
        last_edge_at_ = now;
    if (bytes_.empty() || bytes_.size() < frame_.head) {
        miso_ = false;
        return;
    }
    if (bit_count_ == 0) decide_answer(bytes_.size() - frame_.head, now);
    miso_ = ((answer_ >> (7 - bit_count_)) & 1) != 0;
}

bool Chip::settled(std::uint64_t now) const {
    const std::uint64_t until = model_.settle_to_first_bit ? first_rise_at_ : now;
    return until - reset_rose_at_ >= std::uint64_t{timing_.reset_settle_us} * 1000;
}

Decoded Chip::decode_head() const { return model_.decode(std::span(bytes_).first(frame_.head)); }

// The answer of the instruction's data byte `data_byte` (0 for its first; a page read's next
// ones read on from the page's first byte): 00h where the chip gives none, and once a page's
// byte is refused, for the rest of the page.
void Chip::decide_answer(std::size_t data_byte, std::uint64_t now) {
    answer_ = 0x00;
    if (data_byte == 0) answers_.clear();
    if (data_byte == 0 || answer_refusal_ == Refusal::none)
        answer_refusal_ = give_answer(decode_head(), data_byte, now);
    answers_.push_back(answer_);
}

// answer_ set where the chip gives one; why it gives none (Refusal::none where it does).
Refusal Chip::give_answer(const Decoded& d, std::size_t data_byte, std::uint64_t now) {
    if (short_phase_) return Refusal::sck_phase;
    if (d.kind == Kind::enable) {
        if (d.answer && settled(now)) answer_ = *d.answer;
        return Refusal::not_enabled;
    }
    if (!reads(d.kind) || !enabled_) return Refusal::not_enabled;
    if (d.kind == Kind::read || d.kind == Kind::read_page) {
        const auto address = static_cast<std::uint16_t>(d.address + data_byte);
        const auto value = array_.read(d.space, address, us(now));
        if (!value) return Refusal::write_cycle;
        answer_ = *value;
        return Refusal::none;
    }
    if (const Refusal busy = array_.busy(us(now)); busy != Refusal::none) return busy;
    answer_ = d.kind == Kind::read_lock_bits ? lock_bits_shown(array_.memory(us(now)).lock)
                                             : d.answer.value_or(0xFF);
    return Refusal::none;
}

Instruction Chip::execute(std::uint64_t now) {
    const Decoded d = decode_head();
    Instruction in{bytes_, false,  Refusal::not_enabled, d.kind, d.space, d.address, d.lock,
                   false,  us(now)};
    if (reads(d.kind) || (d.kind == Kind::enable && d.answer)) {
        const std::size_t data = std::min(answers_.size(), frame_.tail);
        std::copy_n(answers_.begin(), data,
                    in.bytes.begin() + static_cast<std::ptrdiff_t>(frame_.head));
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
        case Kind::read_page:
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
