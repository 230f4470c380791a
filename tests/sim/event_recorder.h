// An observer of the simulated chip that writes down every event it is told, in order, as text:
// "time before>after" for a pin change (pins as four digits, RESET MOSI SCK MISO), "time read
// pins" for a status read and, when asked for, "time instruction BYTES" for a decoded
// instruction.
#pragma once

#include <string>
#include <vector>

#include "sim/instruction.h"
#include "sim/pins.h"
#include "text/hex.h"

namespace kelpor::test {

inline std::string levels(const sim::Pins& p) {
    return {p.reset ? '1' : '0', p.mosi ? '1' : '0', p.sck ? '1' : '0', p.miso ? '1' : '0'};
}

struct EventRecorder final : sim::PinObserver {
    explicit EventRecorder(bool with_instructions = false) : instructions(with_instructions) {}

    void pins_changed(const sim::PinChange& c) override {
        seen.push_back(std::to_string(c.time_ns / 1000) + " " + levels(c.before) + ">" +
                       levels(c.after));
    }
    void status_read(std::uint64_t time_ns, const sim::Pins& pins) override {
        seen.push_back(std::to_string(time_ns / 1000) + " read " + levels(pins));
    }
    void instruction_decoded(const sim::Instruction& i) override {
        if (!instructions) return;
        std::string text = std::to_string(i.time_us) + " instruction";
        for (const std::uint8_t byte : i.bytes) text += " " + text::hex(byte, 2);
        seen.push_back(text);
    }

    bool instructions;
    std::vector<std::string> seen;
};

}  // namespace kelpor::test
