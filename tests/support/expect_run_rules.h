// The run rules (run_rules.h) in a GoogleTest test: every whole run on the platform is held to
// them, and each broken rule is a failure of the test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "test_platform.h"

namespace kelpor::test {

inline void expect_run_rules(TestPlatform& platform) {
    platform.check_rules(
        [](const std::string& broken) { ADD_FAILURE() << "run rule broken: " << broken; });
}

}  // namespace kelpor::test
