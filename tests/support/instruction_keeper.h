// An observer of a simulated chip that keeps every instruction the chip decoded, in a list
// its owner reads.
#pragma once

#include <vector>

#include "sim/instruction.h"
#include "sim/pins.h"

namespace kelpor::test {

class InstructionKeeper final : public sim::PinObserver {
  public:
    explicit InstructionKeeper(std::vector<sim::Instruction>& kept) : kept_(kept) {}
    void instruction_decoded(const sim::Instruction& instruction) override {
        kept_.push_back(instruction);
    }

  private:
    std::vector<sim::Instruction>& kept_;
};

}  // namespace kelpor::test
