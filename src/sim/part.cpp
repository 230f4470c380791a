#include "sim/part.h"

#include <algorithm>
#include <cctype>

#include "sim/part_model.h"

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

ChipTiming timing_of(const PartModel& model, const ChipConfig& config) {
    ChipTiming timing = model.timing;
    timing.write_us = config.write_us.value_or(timing.write_us);
    timing.erase_us = config.erase_us.value_or(timing.erase_us);
    timing.reset_settle_us = config.reset_settle_us.value_or(timing.reset_settle_us);
    return timing;
}

}  // namespace kelpor::sim
