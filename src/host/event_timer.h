// The 10 ms event wait: a request arms a one-shot interval with its deadline on the monotonic
// clock, and a thread of its own sets bit 7 of the event byte once the deadline has passed. One
// interval at a time: a request while one is pending is refused.
//
// The interval is as close to the asked-for time as the machine allows: the thread has no timer
// slack, and where there is a CPU to spare it wakes a little early and spins to the deadline,
// since a sleeping thread is woken some tens of microseconds late (more under a hypervisor).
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
    void serve();

    const std::chrono::microseconds spin_lead_;  // zero on a single CPU
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<std::uint8_t>* event_ = nullptr;  // set while an interval is pending
    std::chrono::steady_clock::time_point deadline_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace kelpor::host
