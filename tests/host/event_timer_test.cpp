// The event timer on the real clock: an interval sets bit 7 once it has elapsed, and only one
// interval is pending at a time.
#include "host/event_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace kelpor::host {
namespace {

// Whether bit 7 arrives at all; the bound is for a stalled machine, not a measure of speed.
bool arrives(const std::atomic<std::uint8_t>& event) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while ((event.load() & 0x80) == 0) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(EventTimerTest, SetsBitSevenAndKeepsTheOthers) {
    EventTimer timer;
    std::atomic<std::uint8_t> event{0x05};
    ASSERT_TRUE(timer.request(10'000, event));
    ASSERT_TRUE(arrives(event));
    EXPECT_EQ(event.load(), 0x85);
}

TEST(EventTimerTest, RefusesWhilePendingAndAcceptsAfterwards) {
    EventTimer timer;
    std::atomic<std::uint8_t> first{0};
    std::atomic<std::uint8_t> second{0};
    ASSERT_TRUE(timer.request(50'000, first));
    EXPECT_FALSE(timer.request(10, second));
    ASSERT_TRUE(arrives(first));
    ASSERT_TRUE(timer.request(10'000, second));
    EXPECT_TRUE(arrives(second));
}

// Each request hands its deadline to the timer's thread once it has woken it; one after
// another, none is lost or taken for the next.
TEST(EventTimerTest, EveryOneOfManyShortIntervalsArrives) {
    EventTimer timer;
    for (int i = 0; i < 200; ++i) {
        std::atomic<std::uint8_t> event{0};
        ASSERT_TRUE(timer.request(static_cast<std::uint32_t>(i % 3), event)) << i;
        ASSERT_TRUE(arrives(event)) << i;
    }
}

// The destructor ends a pending interval instead of waiting it out (or hanging the run).
TEST(EventTimerTest, DestroyedWithIntervalPending) {
    std::atomic<std::uint8_t> event{0};
    {
        EventTimer timer;
        ASSERT_TRUE(timer.request(3'600'000'000u, event));
    }
    EXPECT_EQ(event.load(), 0);
}

}  // namespace
}  // namespace kelpor::host
