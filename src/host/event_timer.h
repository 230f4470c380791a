// The 10 ms event wait: a request arms a one-shot interval, and a thread of its own sets bit 7
// of the event byte once the interval is over. One interval at a time: a request while one is
// pending is refused. A pending interval can be cancelled, after which its event byte is not
// touched again, so that a run that ends inside an interval (a signal, a failed port) leaves
// nothing behind that writes into its record.
//
// An interval is the requesting thread's own running time: it ends when that thread's CPU
// clock has advanced by the time asked, so that the time the thread spends waiting for a
// processor while other programs run does not shorten what it does in the interval. Where
// the kernel keeps no CPU clock for the thread, the monotonic clock stands in. Time the thread
// spends asleep in a call of its own (a port device that sleeps) does not count either.
//
// The interval is as close to the asked-for time as the machine allows. It counts from the end
// of the request, where the caller starts to count, since waking the thread can take tens of
// microseconds under a hypervisor. The thread has no timer slack, and where there is a CPU to
// spare it wakes a little early and spins to the end while the requesting thread runs beside
// it, since a sleeping thread is woken some tens of microseconds late. It takes no signal (all
// are blocked in it), so that SIGINT and the others reach the main thread, where they end a
// blocked call. An interval that the thread ended late, with the requesting thread's clock
// more than kLateShare of the interval past its end (the timer's thread itself waited for a
// processor), is disturbed: what was done in it overstates the caller's speed.
#pragma once

#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kelpor::host {

inline constexpr double kLateShare = 0.02;

class EventTimer {
  public:
    EventTimer();
    ~EventTimer();  // cancels a pending interval
    EventTimer(const EventTimer&) = delete;
    EventTimer& operator=(const EventTimer&) = delete;

    bool request(std::uint32_t microseconds, std::atomic<std::uint8_t>& event);
    // Nothing when no interval is pending.
    void cancel();
    // Of the last interval, once it has ended: whether it ended late.
    bool disturbed();

  private:
    using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC, for the thread's sleeps
    using Nanoseconds = std::chrono::nanoseconds;

    void serve();
    Nanoseconds await_end_time();
    bool await_end(std::unique_lock<std::mutex>& lock, clockid_t clock, Nanoseconds end);

    const std::chrono::microseconds spin_lead_;  // zero on a single CPU
    std::mutex mutex_;
    std::condition_variable wake_;                // the thread, and a cancel waiting for it
    std::atomic<std::uint8_t>* event_ = nullptr;  // set while an interval is pending
    clockid_t clock_ = CLOCK_MONOTONIC;           // of the thread that made the request
    Nanoseconds length_{0};                       // the time asked for
    Nanoseconds late_by_{0};                      // how late the last interval ended
    // The end of the pending interval on clock_, once its request has woken the thread; 0
    // until then.
    std::atomic<Nanoseconds::rep> end_{0};
    std::atomic<bool> cancelling_{false};  // the pending interval is being given up
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace kelpor::host
