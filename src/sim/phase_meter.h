// The SCK phases a simulated chip sees, measured by one of its pin observers, on the chip's
// clock: each from the access that made one edge to the access that made the next, only while
// RESET is high (the chip ignores SCK otherwise). A high phase with a status read in it is a
// receive phase, one without a send phase. The first low phase after RESET rose is the settle
// (the program's long delay before programming enable); a low phase that RESET's fall ends is
// the wait after the last instruction (a chip erase held with RESET high). A low phase that
// begins with the fall after an instruction's last bit knows that instruction, so that the
// wait after an erase or a lock-bit write can be found. A tool's observer (the benchmark's, the
// tests'), as the trace and the log are the user's.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "sim/instruction.h"
#include "sim/pins.h"

namespace kelpor::sim {

struct SckPhase {
    enum class Kind : std::uint8_t { settle, low, send_high, receive_high };
    Kind kind;
    std::uint64_t ns;
    bool ended_by_reset;  // a low phase (or settle) that RESET's fall ended, not SCK's rise
    // Of a low phase right after an instruction's last bit: that instruction's kind.
    std::optional<Instruction::Kind> after;
    bool high() const { return kind == Kind::send_high || kind == Kind::receive_high; }
};

class PhaseMeter final : public PinObserver {
  public:
    // Each phase goes to `sink` as it ends, where one is given, instead of being kept.
    explicit PhaseMeter(std::function<void(const SckPhase&)> sink = {}) : sink_(std::move(sink)) {}

    void pins_changed(const PinChange& c) override {
        const std::uint64_t now = c.time_ns;
        if (c.after.reset && !c.before.reset) {
            edge_at_ = now;
            settling_ = true;
            after_at_edge_.reset();
            return;
        }
        if (!c.after.reset) {
            if (c.before.reset && edge_at_ && !c.before.sck)
                add(settling_ ? SckPhase::Kind::settle : SckPhase::Kind::low, now, true);
            edge_at_.reset();
            return;
        }
        if (c.after.sck == c.before.sck || !edge_at_) return;
        if (c.after.sck) {
            add(settling_ ? SckPhase::Kind::settle : SckPhase::Kind::low, now, false);
            settling_ = false;
            read_while_high_ = false;
        } else {
            add(read_while_high_ ? SckPhase::Kind::receive_high : SckPhase::Kind::send_high, now,
                false);
        }
        edge_at_ = now;
        after_at_edge_ = c.after.sck ? std::nullopt : decoded_;
        decoded_.reset();
    }
    void status_read(std::uint64_t, const Pins& pins) override {
        if (pins.reset && pins.sck) read_while_high_ = true;
    }
    void instruction_decoded(const Instruction& instruction) override {
        decoded_ = instruction.kind;
    }

    const std::vector<SckPhase>& phases() const { return phases_; }
    void clear() { phases_.clear(); }

  private:
    void add(SckPhase::Kind kind, std::uint64_t now, bool by_reset) {
        const SckPhase phase{kind, now - *edge_at_, by_reset, after_at_edge_};
        if (sink_)
            sink_(phase);
        else
            phases_.push_back(phase);
    }

    std::optional<std::uint64_t> edge_at_;  // of the phase running, while RESET is high
    bool settling_ = false;
    bool read_while_high_ = false;
    std::optional<Instruction::Kind> decoded_;  // on the last rising edge
    std::optional<Instruction::Kind> after_at_edge_;
    std::function<void(const SckPhase&)> sink_;
    std::vector<SckPhase> phases_;
};

}  // namespace kelpor::sim
