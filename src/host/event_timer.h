// The 10 ms event wait: a request arms a one-shot interval with its deadline on the monotonic
// clock, and a thread of its own sets bit 7 of the event byte once the deadline has passed. One
// interval at a time: a request while one is pending is refused.
//
// The interval is as close to the asked-for time as the machine allows. It counts from the end
// of the request, where the caller starts to count, since waking the thread can take tens of
// microseconds under a hypervisor. The thread has no timer slack, and where there is a CPU to
// spare it wakes a little early and spins to the deadline, since a sleeping thread is woken
// some tens of microseconds late.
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
    ~EventTimer();
    EventTimer(const EventTimer&) = delete;
    EventTimer& operator=(const EventTimer&) = delete;

    bool request(std::uint32_t microseconds, std::atomic<std::uint8_t>& event);

  private:
    using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC

    void serve();
    Clock::time_point await_deadline();

    const std::chrono::microseconds spin_lead_;  // zero on a single CPU
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<std::uint8_t>* event_ = nullptr;  // set while an interval is pending
    // Of the pending interval, once its request has woken the thread; 0 until then.
    std::atomic<Clock::rep> deadline_{0};
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace kelpor::host
