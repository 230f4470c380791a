#include "host/event_timer.h"

#include <sched.h>
#include <sys/prctl.h>

#include <system_error>

namespace kelpor::host {
namespace {

// Longer than a sleeping thread's usual lateness, short enough that the spin costs little.
constexpr std::chrono::microseconds kSpinLead{200};

// On a single CPU the spin would take its time from the counting loop the interval is there
// to measure, so the thread sleeps all the way instead.
std::chrono::microseconds spin_lead() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (::sched_getaffinity(0, sizeof cpus, &cpus) != 0 || CPU_COUNT(&cpus) < 2)
        return std::chrono::microseconds{0};
    return kSpinLead;
}

}  // namespace

EventTimer::EventTimer() : spin_lead_(spin_lead()) {}

EventTimer::~EventTimer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

bool EventTimer::request(std::uint32_t microseconds, std::atomic<std::uint8_t>& event) {
    {
        std::lock_guard lock(mutex_);
        if (event_ != nullptr || stopping_) return false;
        if (!worker_.joinable()) {
            try {
                worker_ = std::thread([this] { serve(); });
            } catch (const std::system_error&) {
                return false;  // no thread, no timer
            }
        }
        event_ = &event;
    }
    wake_.notify_all();
    const Clock::time_point deadline = Clock::now() + std::chrono::microseconds(microseconds);
    deadline_.store(deadline.time_since_epoch().count());
    return true;
}

// The request sets the deadline just after it has woken this thread.
EventTimer::Clock::time_point EventTimer::await_deadline() {
    Clock::rep deadline;
    while ((deadline = deadline_.exchange(0)) == 0) std::this_thread::yield();
    return Clock::time_point(Clock::duration(deadline));
}

void EventTimer::serve() {
    // Timers of this thread expire when asked, not up to 50 us later. Without it (an old
    // kernel) the intervals are only a little longer.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || event_ != nullptr; });
        if (stopping_) return;
        lock.unlock();
        const Clock::time_point deadline = await_deadline();
        lock.lock();
        if (wake_.wait_until(lock, deadline - spin_lead_, [this] { return stopping_; })) return;
        while (Clock::now() < deadline) {
        }
        event_->fetch_or(0x80);
        event_ = nullptr;
    }
}

}  // namespace kelpor::host
