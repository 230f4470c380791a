#include "host/event_timer.h"

#include <system_error>

namespace kelpor::host {

EventTimer::EventTimer() = default;

EventTimer::~EventTimer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

bool EventTimer::request(std::uint32_t microseconds, std::atomic<std::uint8_t>& event) {
    std::lock_guard lock(mutex_);
    if (event_ != nullptr || stopping_) return false;
    if (!worker_.joinable()) {
        try {
            worker_ = std::thread([this] { serve(); });
        } catch (const std::system_error&) {
            return false;  // no thread, no timer
        }
    }
    deadline_ = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
    event_ = &event;
    wake_.notify_all();
    return true;
}

void EventTimer::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || event_ != nullptr; });
        if (stopping_) return;
        if (wake_.wait_until(lock, deadline_, [this] { return stopping_; })) return;
        event_->fetch_or(0x80);
        event_ = nullptr;
    }
}

}  // namespace kelpor::host
