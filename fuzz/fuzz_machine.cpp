#include "fuzz_machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kelpor::fuzz {

void fail(const std::string& what) {
    std::fprintf(stderr, "KELPOR fuzz invariant broken: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

FuzzMachine::FuzzMachine(const Scenario& scenario) {
    for (auto& chip : chips_)
        chip = std::make_unique<sim::Chip>(clock_, scenario.chip_config, scenario.chip_memory);
    platform.check_rules(fail);
    platform.log_ports = false;
    platform.faults = scenario.faults;
    platform.refuse_request = scenario.refuse_request;
    for (std::size_t i = 0; i < kPortBases.size(); ++i)
        platform.ports[i] = scenario.port_present[i] ? kPortBases[i] : 0;
    platform.data_sink = [this](std::uint8_t v) {
        chip_behind(platform.last_data_port).write_data(v);
    };
    // The rules hold status reads to the port the data went to.
    platform.status_source = [this] { return chip_behind(platform.last_data_port).read_status(); };
}

test::Outcome FuzzMachine::run(std::string_view tail) {
    platform.tail.assign(tail.begin(), tail.end());
    test::Outcome outcome = test::run_to_exit(platform);
    for (const auto& chip : chips_)
        if (chip->short_phases() != 0) fail(sim::short_phase_report(*chip));
    return outcome;
}

const sim::ChipMemory& FuzzMachine::settled_memory(std::size_t lpt) {
    clock_.advance_us(100000);
    return chips_[lpt]->memory();
}

// A run drives one port (the rules see to that), so the last answer is kept.
sim::Chip& FuzzMachine::chip_behind(std::optional<std::uint16_t> data_port) {
    if (data_port != routed_port_) {
        const auto at = std::find(kPortBases.begin(), kPortBases.end(), data_port.value_or(0));
        if (at == kPortBases.end()) fail("a port access with no printer port behind it");
        routed_port_ = data_port;
        routed_chip_ = chips_[static_cast<std::size_t>(at - kPortBases.begin())].get();
    }
    return *routed_chip_;
}

}  // namespace kelpor::fuzz
