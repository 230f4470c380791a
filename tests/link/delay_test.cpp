// The delays measured in iterations of the one busy loop.
#include "link/delay.h"

#include <gtest/gtest.h>

#include <functional>

#include "test_platform.h"

namespace kelpor {
namespace {

std::uint32_t ticks_of(const std::function<void()>& delay) {
    const std::uint32_t before = link::busy_loop_ticks();
    delay();
    return link::busy_loop_ticks() - before;
}

struct Counts {
    std::uint16_t delay_count;
    std::uint32_t unit, half;
};

TEST(Delays, RunMaxOfCountAndOneIterations) {
    test::TestPlatform platform;
    kelpor::Run run{platform, kelpor::kCalTarget};
    const Counts kCases[] = {{0, 1, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {32768, 32768, 16384}};
    for (const Counts& c : kCases) {
        run.state.delay_count = c.delay_count;
        EXPECT_EQ(ticks_of([&] { link::unit_delay(run); }), c.unit) << c.delay_count;
        EXPECT_EQ(ticks_of([&] { link::half_delay(run); }), c.half) << c.delay_count;
    }
    run.state.delay_count = 3;
    EXPECT_EQ(ticks_of([&] { link::long_delay(run); }), 3u * 40000u);
    EXPECT_TRUE(platform.port_log.empty()) << "delays touch no port";
}

}  // namespace
}  // namespace kelpor
