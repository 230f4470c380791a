#include "sim/chip_array.h"

namespace kelpor::sim {
namespace {

constexpr std::uint8_t kLb1 = 0x80;  // stored lock byte: a cleared bit is a programmed bit
constexpr std::uint8_t kLb2 = 0x40;

bool programmed(std::uint8_t lock, std::uint8_t bit) { return (lock & bit) == 0; }

}  // namespace

ChipMemory ChipMemory::blank() {
    ChipMemory m;
    m.code.fill(0xFF);
    m.data.fill(0xFF);
    m.lock = 0xFF;
    return m;
}

ChipArray::ChipArray(const ChipConfig& config, ChipMemory memory)
    : write_us_(config.write_us),
      erase_us_(config.erase_us),
      stuck_(config.stuck),
      memory_(memory) {}

void ChipArray::settle(std::uint64_t now) {
    if (cycle_ != Cycle::none && now >= cycle_end_) apply_cycle();
}

void ChipArray::apply_cycle() {
    if (cycle_ == Cycle::erase) {
        memory_ = ChipMemory::blank();
    } else if (cycle_ == Cycle::write) {
        if (cycle_space_ == Space::data)
            memory_.data[cycle_address_] = cycle_value_;
        else if (cycle_address_ != stuck_)
            memory_.code[cycle_address_] = cycle_value_;
    }
    cycle_ = Cycle::none;
}

Refusal ChipArray::busy(std::uint64_t now) {
    settle(now);
    switch (cycle_) {
        case Cycle::write:
            return Refusal::write_cycle;
        case Cycle::erase:
            return Refusal::erase_cycle;
        case Cycle::none:
            break;
    }
    return Refusal::none;
}

std::optional<std::uint8_t> ChipArray::read(Space space, std::uint16_t address, std::uint64_t now) {
    settle(now);
    if (cycle_ == Cycle::erase) return 0x00;
    if (programmed(memory_.lock, kLb2)) return 0xFF;
    if (cycle_ == Cycle::write) {
        if (space != cycle_space_ || address != cycle_address_) return std::nullopt;
        return static_cast<std::uint8_t>(cycle_value_ ^ 0x80);
    }
    return space == Space::code ? memory_.code[address] : memory_.data[address];
}

Refusal ChipArray::write(Space space, std::uint16_t address, std::uint8_t value,
                         std::uint64_t now) {
    if (const Refusal cycle = busy(now); cycle != Refusal::none) return cycle;
    if (space == Space::code && programmed(memory_.lock, kLb1)) return Refusal::lb1;
    cycle_ = Cycle::write;
    cycle_end_ = now + write_us_;
    cycle_space_ = space;
    cycle_address_ = address;
    cycle_value_ = value;
    settle(now);  // a zero-length cycle ends at once
    return Refusal::none;
}

Refusal ChipArray::erase(std::uint64_t now) {
    if (const Refusal cycle = busy(now); cycle != Refusal::none) return cycle;
    cycle_ = Cycle::erase;
    cycle_end_ = now + erase_us_;
    settle(now);
    return Refusal::none;
}

Refusal ChipArray::write_lock_bits(std::uint8_t second_byte, std::uint64_t now) {
    if (const Refusal cycle = busy(now); cycle != Refusal::none) return cycle;
    // A 0 in bit 7, 6, 5 programs LB1, LB2, LB3; programmed bits stay programmed.
    memory_.lock &= static_cast<std::uint8_t>(second_byte | 0x1F);
    return Refusal::none;
}

const ChipMemory& ChipArray::memory(std::uint64_t now) {
    settle(now);
    return memory_;
}

const ChipMemory& ChipArray::finish_cycles() {
    apply_cycle();
    return memory_;
}

}  // namespace kelpor::sim
