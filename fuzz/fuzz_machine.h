// The machine a fuzzed run stands on: the test platform with the run rules on (run_rules.h),
// aborting at the first broken one, four simulated chips behind the four printer ports on one
// stepped clock, image files in memory with injectable failures, and an event wait that ends an
// interval at the first data-register write, so that calibration settles on a delay_count of 1.
// A chip that saw an SCK phase shorter than its part's minimum is a broken rule too.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sim/chip.h"
#include "stepped_clock.h"
#include "test_platform.h"

namespace kelpor::fuzz {

// Reports a broken rule on stderr and aborts, so that the fuzzer keeps the input.
[[noreturn]] void fail(const std::string& what);

inline constexpr std::array<std::uint16_t, 4> kPortBases{0x378, 0x278, 0x3BC, 0x2BC};

// How the machine behaves for one input.
struct Scenario {
    test::FileFaults faults;
    int refuse_request = 0;  // refuse the k-th event-wait request (1-based); 0: never
    std::array<bool, 4> port_present{true, true, true, true};
    sim::ChipConfig chip_config = test::stepped_chip_config(50);
    sim::ChipMemory chip_memory = sim::ChipMemory::blank();
};

class FuzzMachine {
  public:
    explicit FuzzMachine(const Scenario& scenario);
    FuzzMachine(const FuzzMachine&) = delete;
    FuzzMachine& operator=(const FuzzMachine&) = delete;

    // One whole run on this command tail (its CR included), held to the run rules.
    test::Outcome run(std::string_view tail);

    // What the last run showed, as the rules saw it.
    const test::RunRules& shown() const { return *platform.rules(); }

    // The chip behind LPTn (0-based), once its running self-timed cycles have ended.
    const sim::ChipMemory& settled_memory(std::size_t lpt);

    test::TestPlatform platform;

  private:
    sim::Chip& chip_behind(std::optional<std::uint16_t> data_port);

    test::SteppedClock clock_;
    std::array<std::unique_ptr<sim::Chip>, 4> chips_;
    std::optional<std::uint16_t> routed_port_;
    sim::Chip* routed_chip_ = nullptr;
};

}  // namespace kelpor::fuzz
