// The event timer on the real clocks: an interval sets bit 7 once the thread that asked for it
// has run for its time, only one interval is pending at a time, a cancelled one is never heard
// of again (nor is one that a run on the Linux platform ended in), and the timer's thread
// takes no signal.
#include "host/event_timer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "calibration/calibration.h"
#include "device/port_device.h"
#include "host/devices.h"
#include "host/linux_platform.h"
#include "host/terminal.h"
#include "run/run_state.h"

namespace kelpor::host {
namespace {

// Whether bit 7 arrives at all; the bound is for a stalled machine, not a measure of speed.
// The wait runs, as calibration's counting loop does: an interval is the running time of the
// thread that asked for it.
bool arrives(const std::atomic<std::uint8_t>& event) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while ((event.load() & kEventWaitEnded) == 0)
        if (std::chrono::steady_clock::now() > give_up) return false;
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

// Once cancel returns, the byte is the caller's: however far the interval had got (asleep, or
// spinning to a deadline closer than the spin lead), nothing sets it later. The timer's next
// interval ending shows that the thread has gone past the cancelled one.
TEST(EventTimerTest, CancelledIntervalNeverTouchesItsByte) {
    for (const std::uint32_t microseconds : {100u, 1'000'000u}) {
        EventTimer timer;
        std::atomic<std::uint8_t> cancelled{0};
        ASSERT_TRUE(timer.request(microseconds, cancelled)) << microseconds;
        timer.cancel();
        cancelled = 0;  // the interval may have ended before the cancel
        std::atomic<std::uint8_t> next{0};
        ASSERT_TRUE(timer.request(10, next)) << microseconds << ": nothing pending any more";
        ASSERT_TRUE(arrives(next)) << microseconds;
        EXPECT_EQ(cancelled.load(), 0) << microseconds;
        timer.cancel();  // nothing pending: nothing happens
    }
}

// While the thread that asked sleeps, its interval stands still: another program running in
// its place would not shorten it either.
TEST(EventTimerTest, IntervalIsTheRequestersRunningTime) {
    EventTimer timer;
    std::atomic<std::uint8_t> event{0};
    ASSERT_TRUE(timer.request(10'000, event));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(event.load(), 0);
    EXPECT_TRUE(arrives(event));
}

std::optional<std::uint64_t> blocked_signals_of(const std::string& thread_name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (!std::getline(comm, name) || name != thread_name) continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("SigBlk:")) return std::stoull(line.substr(7), nullptr, 16);
    }
    return std::nullopt;
}

// The signals that end a run reach the main thread, which is the one that waits in the calls
// they are to end; the thread that made the timer keeps its own mask.
TEST(EventTimerTest, ThreadTakesNoSignal) {
    EventTimer timer;
    std::atomic<std::uint8_t> event{0};
    ASSERT_TRUE(timer.request(10, event));
    ASSERT_TRUE(arrives(event));  // the thread has named itself by now
    const std::optional<std::uint64_t> blocked = blocked_signals_of("kelpor-timer");
    ASSERT_TRUE(blocked.has_value());
    sigset_t own;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, nullptr, &own), 0);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        EXPECT_NE(*blocked & (std::uint64_t{1} << (signal_number - 1)), 0u) << signal_number;
        EXPECT_FALSE(sigismember(&own, signal_number)) << signal_number;
    }
}

// Behind LPT1: a port that fails at its 50th write, inside the first calibration interval.
class FailingPort final : public device::PortDevice {
  public:
    void write_data(std::uint8_t) override {
        if (++writes_ == 50) throw device::DeviceError("the port failed");
    }
    std::uint8_t read_status() override { return 0xFF; }

  private:
    int writes_ = 0;
};

// The whole chain on Linux: a run that ends inside a calibration interval, its record gone
// while the platform lives on, and the platform's next interval run to its end; the memory the
// record held is untouched by the interval it left.
TEST(EventTimerTest, RunEndedInsideAnIntervalLeavesNothingToWriteIntoItsRecord) {
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(null_fd, 0);
    Terminal console(false, null_fd);
    PortTable ports;
    ports.devices[0] = std::make_unique<FailingPort>();
    ports.bases[0] = 0x378;
    LinuxPlatform platform(console, ports, {});
    alignas(kelpor::Run) unsigned char record[sizeof(kelpor::Run)];
    kelpor::Run* run = new (record) kelpor::Run(platform, kelpor::kCalTarget);
    run->state.data_port = 0x378;
    run->state.status_port = 0x379;
    EXPECT_THROW(calibration::calibrate_delay(*run), kelpor::ProgramExit)
        << "the port's failure ends the run";
    std::destroy_at(run);
    std::memset(record, 0, sizeof record);
    std::atomic<std::uint8_t> next{0};
    ASSERT_TRUE(platform.request_event_wait(10, next)) << "nothing pending any more";
    ASSERT_TRUE(arrives(next));
    EXPECT_TRUE(
        std::all_of(std::begin(record), std::end(record), [](unsigned char b) { return b == 0; }));
    ::close(null_fd);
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
