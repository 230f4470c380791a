// What a simulated chip's device string asks for: "sim", "sim,OPTION..." or
// "sim:PATH[,OPTION...]". PATH runs up to the first comma. The options are listed once, in the
// table of sim_options.cpp, and the help and the error texts are made from that table. Each
// option may be given once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sim/chip_memory.h"
#include "sim/part.h"

namespace kelpor::sim {

struct SimOptions {
    std::optional<std::string> state_path;  // empty: a blank chip that is not kept
    ChipConfig config;
    std::optional<std::string> vcd_path;
    std::optional<std::string> log_path;
    // Of a new chip file, or the one an existing file must hold; nullptr: none named.
    const PartModel* part = nullptr;
    bool operator==(const SimOptions&) const = default;
};

// "nochip, stuck=ADDR, ..." for the help and the messages.
std::string sim_option_list();

// Throws sys::UsageError naming the option that is unknown or malformed.
SimOptions parse_sim_description(const std::string& description);

}  // namespace kelpor::sim
