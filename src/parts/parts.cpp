/*
 * Turns the rows of kParts into name lists for options and messages, in the table's order, so a
 * new row shows up without a change here.
 */
#include "parts/parts.h"

#include <vector>

namespace kelpor::parts {

std::string option_name(const Part& part) { return text::lower_case(part.name); }

std::string part_name_list() {
    std::vector<std::string> names;
    for (const Part& part : kParts) names.push_back(option_name(part));
    return text::joined(names, "or");
}

std::string part_names(std::string_view last, bool (*which)(const Part&)) {
    std::vector<std::string> names;
    // The null test comes first, so a missing `which` is never called and every part is taken.
    for (const Part& part : kParts)
        if (!which || which(part)) names.emplace_back(part.name);
    return text::joined(names, last);
}

}  // namespace kelpor::parts
