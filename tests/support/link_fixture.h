// A run on the test platform that is already in programming mode on LPT1, with the shortest
// delays: for testing the link's routines one at a time.
#pragma once

#include <gtest/gtest.h>

#include "cable/pinout.h"
#include "test_platform.h"

namespace kelpor::test {

class LinkFixture : public ::testing::Test {
  protected:
    LinkFixture() {
        run.state.data_port = 0x378;
        run.state.status_port = 0x379;
        run.state.delay_count = 1;
        run.state.port_shadow = cable::kCable.reset;
    }
    TestPlatform platform;
    kelpor::Run run{platform, kelpor::kCalTarget};
};

}  // namespace kelpor::test
