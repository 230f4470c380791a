#include "host/event_timer.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>

#include <system_error>

#include "platform/platform.h"

namespace kelpor::host {
namespace {

using Nanoseconds = std::chrono::nanoseconds;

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

// The calling thread's CPU clock, or the monotonic clock where the kernel keeps none.
clockid_t own_clock() {
    clockid_t clock;
    timespec probe{};
    if (::pthread_getcpuclockid(::pthread_self(), &clock) != 0 ||
        ::clock_gettime(clock, &probe) != 0)
        return CLOCK_MONOTONIC;
    return clock;
}

Nanoseconds now_on(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return std::chrono::seconds(now.tv_sec) + Nanoseconds(now.tv_nsec);
}

// A thread started with every signal blocked: it inherits the mask of the thread that makes it.
template <typename Body>
std::thread thread_without_signals(Body body) {
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    class RestoreMask {
      public:
        explicit RestoreMask(const sigset_t& mask) : mask_(mask) {}
        ~RestoreMask() { ::pthread_sigmask(SIG_SETMASK, &mask_, nullptr); }
        RestoreMask(const RestoreMask&) = delete;
        RestoreMask& operator=(const RestoreMask&) = delete;

      private:
        const sigset_t& mask_;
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
    const clockid_t clock = own_clock();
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
        clock_ = clock;
        length_ = std::chrono::microseconds(microseconds);
    }
    wake_.notify_all();
    end_.store((now_on(clock) + std::chrono::microseconds(microseconds)).count());
    return true;
}

// The thread gives the interval up at once and says so; the request stored the end before it
// returned, so the thread never waits for one that does not come.
void EventTimer::cancel() {
    std::unique_lock lock(mutex_);
    if (event_ == nullptr) return;
    cancelling_ = true;
    wake_.notify_all();
    wake_.wait(lock, [this] { return event_ == nullptr; });
    cancelling_ = false;
}

bool EventTimer::disturbed() {
    std::lock_guard lock(mutex_);
    return std::chrono::duration<double>(late_by_).count() >
           kLateShare * std::chrono::duration<double>(length_).count();
}

// The request sets the end just after it has woken this thread.
EventTimer::Nanoseconds EventTimer::await_end_time() {
    Nanoseconds::rep end;
    while ((end = end_.exchange(0)) == 0) std::this_thread::yield();
    return Nanoseconds(end);
}

// Until `clock` reaches `end`; false when the interval is cancelled first. The requesting
// thread's clock runs no faster than the wall clock, so its end is never nearer than what
// remains of it. The thread spins only while the requesting thread runs beside it: when a spin
// brought the end no nearer, the requesting thread is waiting for a processor, perhaps this
// one, and the thread sleeps instead.
bool EventTimer::await_end(std::unique_lock<std::mutex>& lock, clockid_t clock, Nanoseconds end) {
    const auto cancelled = [this] { return cancelling_.load(); };
    Nanoseconds before_spin = Nanoseconds::max();
    for (;;) {
        if (cancelled()) return false;
        const Nanoseconds remaining = end - now_on(clock);
        if (remaining <= Nanoseconds::zero()) return true;
        const Clock::time_point earliest = Clock::now() + remaining;
        const bool spin = spin_lead_ > Nanoseconds::zero() && remaining <= spin_lead_ &&
                          remaining < before_spin / 2;
        if (!spin) {
            before_spin = Nanoseconds::max();
            const Clock::time_point wake_at =
                remaining > spin_lead_ ? earliest - spin_lead_ : earliest;
            wake_.wait_until(lock, wake_at, cancelled);
            continue;
        }
        before_spin = remaining;
        lock.unlock();
        while (Clock::now() < earliest && !cancelled()) {
        }
        lock.lock();
    }
}

void EventTimer::serve() {
    // Timers of this thread expire when asked, not up to 50 us later. Without it (an old
    // kernel) the intervals are only a little longer.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    ::prctl(PR_SET_NAME, "kelpor-timer", 0UL, 0UL, 0UL);
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || event_ != nullptr; });
        if (stopping_) return;
        const clockid_t clock = clock_;
        lock.unlock();
        const Nanoseconds end = await_end_time();
        lock.lock();
        if (await_end(lock, clock, end)) {
            event_->fetch_or(kEventWaitEnded);
            late_by_ = now_on(clock) - end;
        }
        event_ = nullptr;
        wake_.notify_all();  // a cancel waits for it
    }
}

}  // namespace kelpor::host
