// Test names from the cases' own words: "tilde beside caret" -> "TildeBesideCaret".
#pragma once

#include <gtest/gtest.h>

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

// A parameterised test's name from its case's `name`, for INSTANTIATE_TEST_SUITE_P.
struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

}  // namespace kelpor::test
