// Test names from the cases' own words: "tilde beside caret" -> "TildeBesideCaret".
#pragma once

#include <cctype>
#include <string>

namespace kelpor::test {

inline std::string identifier(const char* what) {
    std::string name;
    bool upper = true;
    for (const char* c = what; *c != '\0'; ++c) {
        if (!std::isalnum(static_cast<unsigned char>(*c))) {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
        upper = false;
    }
    return name;
}

}  // namespace kelpor::test
