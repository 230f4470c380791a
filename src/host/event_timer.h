// The 10 ms event wait: a request arms a one-shot timer on the monotonic clock, and a thread of
// its own sets bit 7 of the event byte when the interval has elapsed. One interval at a time:
// a request while one is pending is refused.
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

    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<std::uint8_t>* event_ = nullptr;  // set while an interval is pending
    std::chrono::steady_clock::time_point deadline_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace kelpor::host
