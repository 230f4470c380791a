// The parts as the tests name them: a row of parts/parts.h by the name its data sheet writes, so
// that a table of cases names each part once, as a user does. A name no row has is a fault of
// the test, not a case.
#pragma once

#include <stdexcept>
#include <string_view>

#include "parts/parts.h"

namespace kelpor::test {

constexpr const parts::Part& part(std::string_view name) {
    const parts::Part* found = parts::part_named(name);
    if (!found) throw std::invalid_argument("no part's row has that name");
    return *found;
}

}  // namespace kelpor::test
