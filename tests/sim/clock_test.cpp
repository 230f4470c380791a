// The monotonic chip clock's promise to the chip, which holds however the spins come out: an
// access never ends less than its cost after the one before, nor before the clock was started.
// No time is measured here.
#include "sim/clock.h"

#include <gtest/gtest.h>

namespace kelpor::test {
namespace {

TEST(MonotonicClock, AccessesEndAtLeastTheirCostApart) {
    for (const std::uint32_t us : {0u, 1u, 3u}) {
        sim::MonotonicClock clock;
        std::uint64_t last = clock.now_us();
        for (int i = 0; i < 2000; ++i) {
            const std::uint64_t end = clock.start_access(us);
            clock.end_access();
            ASSERT_GE(end, last + (i == 0 ? 0 : us)) << us << " us, access " << i;
            last = end;
        }
    }
}

}  // namespace
}  // namespace kelpor::test
