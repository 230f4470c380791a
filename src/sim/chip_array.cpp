#include "sim/chip_array.h"

#include <algorithm>
#include <utility>

namespace kelpor::sim {
namespace {

constexpr std::uint8_t kLb1 = 0x80;  // stored lock byte: a cleared bit is a programmed bit
constexpr std::uint8_t kLb2 = 0x40;
constexpr std::uint8_t kLb3 = 0x20;

bool programmed(std::uint8_t lock, std::uint8_t bit) { return (lock & bit) == 0; }

}  // namespace

ChipMemory::ChipMemory(const PartModel& model)
    : part(&model), code(model.code_size, 0xFF), data(model.data_size, 0xFF) {}

ChipArray::ChipArray(const PartModel& model, const ChipTiming& timing,
                     std::optional<std::uint16_t> stuck, ChipMemory memory)
    : model_(model),
      write_us_(timing.write_us),
      erase_us_(timing.erase_us),
      stuck_(stuck),
      memory_(std::move(memory)) {}

void ChipArray::settle(std::uint64_t now) {
    if (cycle_ != Cycle::none && now >= cycle_end_) apply_cycle();
}

void ChipArray::apply_cycle() {
    if (cycle_ == Cycle::erase) {
        memory_ = ChipMemory::blank(*memory_.part);
    } else if (cycle_ == Cycle::write) {
        std::uint8_t* byte = cycle_space_ == Space::data ? &memory_.data[cycle_address_]
                                                         : &memory_.code[cycle_address_];
        if (cycle_space_ == Space::code && cycle_address_ == stuck_) byte = nullptr;
        if (byte) *byte = model_.write_erases_first ? cycle_value_ : (*byte & cycle_value_);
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

Refusal ChipArray::write_lock_bits(std::uint8_t lock, std::uint64_t now) {
    if (const Refusal cycle = busy(now); cycle != Refusal::none) return cycle;
    if (model_.locks_in_order) {
        const bool lb2_early = programmed(lock, kLb2) && !programmed(memory_.lock, kLb1);
        const bool lb3_early = programmed(lock, kLb3) && !programmed(memory_.lock, kLb2);
        if (lb2_early || lb3_early) return Refusal::lock_order;
    }
    memory_.lock &= static_cast<std::uint8_t>(lock | 0x1F);
    return Refusal::none;
}

void ChipArray::reset_fell(std::uint64_t now) {
    settle(now);
    if (cycle_ != Cycle::erase || !model_.reset_cuts_erase) return;
    const std::uint64_t done = erase_us_ - (cycle_end_ - now);  // of erase_us_
    const auto part_of = [&](std::size_t size) {
        return static_cast<std::ptrdiff_t>(size * done / erase_us_);
    };
    std::fill_n(memory_.code.begin(), part_of(model_.code_size), 0xFF);
    std::fill_n(memory_.data.begin(), part_of(model_.data_size), 0xFF);
    cycle_ = Cycle::none;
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
