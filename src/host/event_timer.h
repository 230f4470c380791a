// The 10 ms event wait: a request arms a one-shot interval with its deadline on the monotonic
// clock, and a thread of its own sets bit 7 of the event byte once the deadline has passed. One
// interval at a time: a request while one is pending is refused. A pending interval can be
// cancelled, after which its event byte is not touched again, so that a run that ends inside
// an interval (a signal, a failed port) leaves nothing behind that writes into its record.
//
// The interval is as close to the asked-for time as the machine allows. It counts from the end
// of the request, where the caller starts to count, since waking the thread can take tens of
// microseconds under a hypervisor. The thread has no timer slack, and where there is a CPU to
// spare it wakes a little early and spins to the deadline, since a sleeping thread is woken
// some tens of microseconds late. It takes no signal (all are blocked in it), so that SIGINT
// and the others reach the main thread, where they end a blocked call.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kelpor::host {

class EventTimer {
  public:
    EventTimer();
    ~EventTimer();  // cancels a pending interval
    EventTimer(const EventTimer&) = delete;
    EventTimer& operator=(const EventTimer&) = delete;

    bool request(std::uint32_t microseconds, std::atomic<std::uint8_t>& event);
    // Nothing when no interval is pending.
    void cancel();

  private:
    using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC

    void serve();
    Clock::time_point await_deadline();

    const std::chrono::microseconds spin_lead_;  // zero on a single CPU
    std::mutex mutex_;
    std::condition_variable wake_;                // the thread, and a cancel waiting for it
    std::atomic<std::uint8_t>* event_ = nullptr;  // set while an interval is pending
    // Of the pending interval, once its request has woken the thread; 0 until then.
    std::atomic<Clock::rep> deadline_{0};
    std::atomic<bool> cancelling_{false};  // the pending interval is being given up
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace kelpor::host
