#include "sim/part.h"

#include <algorithm>
#include <cctype>

#include "sim/part_model.h"
#include "text/number.h"

namespace kelpor::sim {
namespace {

bool same_letters(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

std::string_view part_name(Part part) {
    switch (part) {
        case Part::at89s51:
            return "AT89S51";
        case Part::at89s52:
            return "AT89S52";
        case Part::at89s8252:
            break;
    }
    return "AT89S8252";
}

std::optional<Part> part_named(std::string_view name) {
    for (const Part part : kParts)
        if (same_letters(name, part_name(part))) return part;
    return std::nullopt;
}

std::string part_name_list() {
    std::string list;
    for (std::size_t i = 0; i < std::size(kParts); ++i) {
        if (i > 0) list += i + 1 == std::size(kParts) ? " or " : ", ";
        for (const char c : part_name(kParts[i]))
            list += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return list;
}

const PartModel& model_of(Part part) {
    switch (part) {
        case Part::at89s51:
            return at89s51_model();
        case Part::at89s52:
            return at89s52_model();
        case Part::at89s8252:
            break;
    }
    return at89s8252_model();
}

namespace {

// `clocks` of the crystal, rounded up to a whole `unit` of a second (1000000: microseconds).
std::uint32_t clocks_in(std::uint32_t clocks, std::uint32_t hz, std::uint64_t unit) {
    return static_cast<std::uint32_t>((clocks * unit + hz - 1) / hz);
}

}  // namespace

ChipTiming timing_of(const PartModel& model, const ChipConfig& config) {
    const PartTimes& t = model.times;
    const std::uint32_t hz = config.xtal_hz == 0 ? 1 : config.xtal_hz;
    ChipTiming timing{};
    timing.write_us = t.write_us + clocks_in(t.write_clocks, hz, 1000000);
    timing.erase_us = t.erase_us;
    timing.reset_settle_us = t.reset_settle_us + clocks_in(t.reset_settle_clocks, hz, 1000000);
    timing.xtal_hz = hz;
    timing.min_sck_phase_clocks = t.min_sck_phase_clocks;
    timing.min_sck_phase_ns = clocks_in(t.min_sck_phase_clocks, hz, 1000000000);
    timing.write_us = config.write_us.value_or(timing.write_us);
    timing.erase_us = config.erase_us.value_or(timing.erase_us);
    timing.reset_settle_us = config.reset_settle_us.value_or(timing.reset_settle_us);
    timing.min_sck_phase_ns = config.min_sck_phase_ns.value_or(timing.min_sck_phase_ns);
    return timing;
}

std::string minimum_phase(const ChipTiming& timing) {
    return std::to_string(timing.min_sck_phase_clocks) + " clocks at " +
           text::megahertz(timing.xtal_hz) + " (" + std::to_string(timing.min_sck_phase_ns) +
           " ns)";
}

std::string crystal_refusal(const PartModel& model, const ChipConfig& config) {
    const std::string name(part_name(model.part));
    if (config.xtal_hz < kSlowestXtalHz)
        return std::to_string(config.xtal_hz) +
               " Hz is no crystal to program by (at least 1 kHz; " +
               "a frequency takes its unit, as in 12MHz)";
    if (config.xtal_hz > model.times.max_xtal_hz)
        return "the " + name + " runs at up to " + text::megahertz(model.times.max_xtal_hz) +
               ", not " + text::megahertz(config.xtal_hz);
    return {};
}

}  // namespace kelpor::sim
