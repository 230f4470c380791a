// What a simulated chip's device string asks for: "sim", "sim,OPTION..." or
// "sim:PATH[,OPTION...]". PATH runs up to the first comma. The options are listed once, in
// sim_options() below, and the help and the error texts are made from that list. A later
// option overrides an earlier one of the same name.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sim/chip_memory.h"

namespace kelpor::sim {

struct SimOptions {
    std::optional<std::string> state_path;  // empty: a blank chip that is not kept
    ChipConfig config;
    std::optional<std::string> vcd_path;
    std::optional<std::string> log_path;
    bool operator==(const SimOptions&) const = default;
};

// One option as a user sees it.
struct SimOptionInfo {
    std::string_view name;   // "stuck"
    std::string_view value;  // "ADDR"; empty for an option without a value
    std::string_view help;   // what it does, in a few words
};

std::span<const SimOptionInfo> sim_options();

// "nochip, stuck=ADDR, ..." for messages.
std::string sim_option_list();

// Throws device::DeviceUsageError naming the option that is unknown or malformed.
SimOptions parse_sim_description(const std::string& description);

}  // namespace kelpor::sim
