#include "parts/parts.h"

#include <vector>

namespace kelpor::parts {
namespace {

// "a, b and c"
std::string joined(const std::vector<std::string>& names, std::string_view last) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " " + std::string(last) + " " : ", ";
        text += names[i];
    }
    return text;
}

}  // namespace

std::string option_name(const Part& part) {
    std::string name(part.name);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

std::string part_name_list() {
    std::vector<std::string> names;
    for (const Part& part : kParts) names.push_back(option_name(part));
    return joined(names, "or");
}

std::string part_names(std::string_view last, bool (*which)(const Part&)) {
    std::vector<std::string> names;
    for (const Part& part : kParts)
        if (!which || which(part)) names.emplace_back(part.name);
    return joined(names, last);
}

}  // namespace kelpor::parts
