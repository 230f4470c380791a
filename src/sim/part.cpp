#include "sim/part.h"

#include <algorithm>
#include <cctype>

#include "sim/part_model.h"
#include "text/number.h"

namespace kelpor::sim {

// The models, each in its own file, from its data sheet.
extern const PartModel kAt89s8252Model;               // at89s8252.cpp
extern const PartModel kAt89s51Model, kAt89s52Model;  // at89s5x.cpp

namespace {

// Every simulated part, the one a chip is made as unless told otherwise first.
constexpr const PartModel* kModels[] = {&kAt89s8252Model, &kAt89s51Model, &kAt89s52Model};

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool same_letters(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return lower(x) == lower(y); });
}

// The models' names, as `shown` gives each, joined by commas and the last by "or".
std::string joined_names(std::string (*shown)(std::string_view name)) {
    std::string list;
    for (std::size_t i = 0; i < std::size(kModels); ++i) {
        if (i > 0) list += i + 1 == std::size(kModels) ? " or " : ", ";
        list += shown(kModels[i]->name);
    }
    return list;
}

}  // namespace

std::span<const PartModel* const> part_models() { return kModels; }

const PartModel& default_model() { return *kModels[0]; }

const PartModel* model_named(std::string_view name) {
    for (const PartModel* model : kModels)
        if (same_letters(name, model->name)) return model;
    return nullptr;
}

std::size_t largest_code_size() {
    std::size_t largest = 0;
    for (const PartModel* model : kModels) largest = std::max(largest, model->code_size);
    return largest;
}

std::string part_name_list() {
    return joined_names([](std::string_view name) {
        std::string shown(name);
        for (char& c : shown) c = lower(c);
        return shown;
    });
}

std::string part_names() {
    return joined_names([](std::string_view name) { return std::string(name); });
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
    const std::string name(model.name);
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
