// The parts as the tests name them, by the name their data sheets write: a row of
// parts/parts.h, and the simulated part of that name (sim/part.h), so that a table of cases
// names each part once, as a user does. A name that no row or model has is a fault of the
// test, not a case.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "parts/parts.h"
#include "sim/part.h"

namespace kelpor::test {

constexpr const parts::Part& part(std::string_view name) {
    const parts::Part* found = parts::part_named(name);
    if (!found) throw std::invalid_argument("no part's row has that name");
    return *found;
}

inline const sim::PartModel& model(std::string_view name) {
    const sim::PartModel* found = sim::model_named(name);
    if (!found) throw std::invalid_argument("no simulated part is an " + std::string(name));
    return *found;
}

// The simulated part of a row's name: the chip the row programs.
inline const sim::PartModel& model_of(const parts::Part& row) { return model(row.name); }

}  // namespace kelpor::test
