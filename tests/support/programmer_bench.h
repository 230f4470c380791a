// The whole program on the test platform with a programmer of whole instructions behind LPT1
// (TestProgrammer, `depth` of them on their way at once) in front of the chip bench's simulated
// chip, which it drives instead of the port's lines: the port's data register reaches no chip
// and its status register reads all ones. Every run is held to the run rules, as on ChipBench.
#pragma once

#include <cstddef>
#include <utility>

#include "chip_bench.h"
#include "test_programmer.h"

namespace kelpor::test {

class ProgrammerBench : public ChipBench {
  public:
    ProgrammerBench(sim::ChipMemory memory, std::size_t depth,
                    sim::ChipConfig config = bench_config())
        : ChipBench(config, std::move(memory)) {
        platform.data_sink = nullptr;
        platform.status_source = [] { return std::uint8_t{0xFF}; };
        platform.programmer_at_lpt1 = &programmer;
        programmer.on_the_way_at_once = depth;
    }

    TestProgrammer programmer{chip, clock};
};

}  // namespace kelpor::test
