#include "sim/part.h"

#include <string>
#include <vector>

#include "sim/part_model.h"
#include "text/names.h"
#include "text/number.h"

namespace kelpor::sim {

// The models, each in its own file, from its data sheet.
extern const PartModel kAt89s8252Model;               // at89s8252.cpp
extern const PartModel kAt89s51Model, kAt89s52Model;  // at89s5x.cpp

namespace {

// Every simulated part, first the one a chip is made as unless told otherwise.
constexpr const PartModel* kModels[] = {&kAt89s8252Model, &kAt89s51Model, &kAt89s52Model};

// The models' names, as `shown` gives each, joined by commas and the last by "or".
std::string joined_names(std::string (*shown)(std::string_view name)) {
    std::vector<std::string> names;
    for (const PartModel* model : kModels) names.push_back(shown(model->name));
    return text::joined(names, "or");
}

}  // namespace

std::span<const PartModel* const> part_models() { return kModels; }

const PartModel& default_model() { return *kModels[0]; }

const PartModel* model_named(std::string_view name) {
    for (const PartModel* model : kModels)
        if (text::same_name(name, model->name)) return model;
    return nullptr;
}

std::size_t largest_code_size() {
    return text::largest(kModels, [](const PartModel* model) { return model->code_size; });
}

std::string part_name_list() { return joined_names(text::lower_case); }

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
    if (config.xtal_hz < text::kSlowestXtalHz)
        return std::to_string(config.xtal_hz) +
               " Hz is no crystal to program by (at least 1 kHz; " +
               "a frequency takes its unit, as in 12MHz)";
    if (config.xtal_hz > model.times.max_xtal_hz)
        return "the " + name + " runs at up to " + text::megahertz(model.times.max_xtal_hz) +
               ", not " + text::megahertz(config.xtal_hz);
    return {};
}

}  // namespace kelpor::sim
