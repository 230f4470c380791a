#include "host/event_timer.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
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

// A thread started with every signal blocked: it inherits the mask of the thread that makes it.
template <typename Body>
std::thread thread_without_signals(Body body) {
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    struct RestoreMask {
        const sigset_t& mask;
        ~RestoreMask() { ::pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } restore{previous};
    return std::thread(std::move(body));
}

}  // namespace

EventTimer::EventTimer() : spin_lead_(spin_lead()) {}

EventTimer::~EventTimer() {
    cancel();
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
                worker_ = thread_without_signals([this] { serve(); });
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

// The thread gives the interval up at once and says so; the request stored the deadline before
// it returned, so the thread never waits for one that does not come.
void EventTimer::cancel() {
    std::unique_lock lock(mutex_);
    if (event_ == nullptr) return;
    cancelling_ = true;
    wake_.notify_all();
    wake_.wait(lock, [this] { return event_ == nullptr; });
    cancelling_ = false;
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
    ::prctl(PR_SET_NAME, "kelpor-timer", 0UL, 0UL, 0UL);
    std::unique_lock lock(mutex_);
    const auto cancelled = [this] { return cancelling_.load(); };
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || event_ != nullptr; });
        if (stopping_) return;
        lock.unlock();
        const Clock::time_point deadline = await_deadline();
        lock.lock();
        if (!wake_.wait_until(lock, deadline - spin_lead_, cancelled)) {
            lock.unlock();
            while (Clock::now() < deadline && !cancelled()) {
            }
            lock.lock();
            if (!cancelled()) event_->fetch_or(0x80);
        }
        event_ = nullptr;
        wake_.notify_all();  // a cancel waits for it
    }
}

}  // namespace kelpor::host
