// The instructions on their way to the run's programmer, their answers not yet taken, in the
// order they were sent: how many, and which of them clock in an answer. With them, where an
// operation sends its next instruction ahead, and what programming has written ahead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace kelpor::link {

// As many instructions as OnTheWay keeps apart.
inline constexpr std::size_t kMostOnTheWay = 64;

class OnTheWay {
  public:
    std::size_t count() const { return count_; }
    // Whether the oldest clocks in an answer.
    bool oldest_answers() const { return (answering_ & 1U) != 0; }

    void sent(bool answers) {
        if (count_ >= kMostOnTheWay)
            throw std::logic_error("more instructions on their way than kept");
        if (answers) answering_ |= std::uint64_t{1} << count_;
        ++count_;
    }
    // The oldest done: whether it clocked in an answer.
    bool taken() {
        if (count_ == 0) throw std::logic_error("an answer taken with nothing on its way");
        const bool answered = oldest_answers();
        answering_ >>= 1;
        --count_;
        return answered;
    }
    void clear() {
        count_ = 0;
        answering_ = 0;
    }

    std::uint16_t ahead_address = 0;  // where the next instruction sent ahead goes
    // Programming: every byte below written_to has had its write sent since the last read-back
    // that did not match; every byte below writes_sent_to has had one sent.
    std::uint16_t written_to = 0;
    std::uint16_t writes_sent_to = 0;

  private:
    std::size_t count_ = 0;
    std::uint64_t answering_ = 0;  // oldest in bit 0
};

}  // namespace kelpor::link
