// What a simulated chip's device string asks for: "sim", "sim,OPTION..." or
// "sim:PATH[,OPTION...]". PATH runs up to the first comma. OPTIONs: nochip, stuck=ADDR (hex
// as 0x123 or 123h, or decimal; below 2000h), write-us=N, erase-ms=N, io-us=N (decimal) and
// vcd=PATH. A later option overrides an earlier one of the same name.
#pragma once

#include <optional>
#include <string>

#include "sim/chip_memory.h"

namespace kelpor::sim {

struct SimOptions {
    std::optional<std::string> state_path;  // empty: a blank chip that is not kept
    ChipConfig config;
    std::optional<std::string> vcd_path;
    bool operator==(const SimOptions&) const = default;
};

// Throws host::DeviceError naming the option that is unknown or malformed.
SimOptions parse_sim_description(const std::string& description);

}  // namespace kelpor::sim
