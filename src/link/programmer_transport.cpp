// A programmer of whole instructions as a transport (Platform::instruction_port): it takes the
// part's four-byte instructions as they are, the byte an answer is clocked in for sent as 00h,
// and keeps its own clock: RESET's settle is its own, and a wait is real time.
#include <algorithm>
#include <cstddef>
#include <stdexcept>

#include "link/port_lines.h"
#include "link/transport.h"

namespace kelpor::link {
namespace {

// As many as RunState::answering keeps apart.
constexpr std::size_t kMostOnTheWay = 32;

class ProgrammerTransport final : public Transport {
  public:
    std::size_t depth(Run& run) const override {
        return std::clamp<std::size_t>(run.state.programmer->depth(), 1, kMostOnTheWay);
    }
    bool sends_any_bytes() const override { return false; }
    // The ArduinoISP sketch's UNIVERSAL command moves four bytes and returns the fourth.
    bool takes_pages() const override { return false; }

    // port_shadow keeps RESET's level as the program holds it, as on the lines: a file error
    // then releases the port (ops/image_file.h).
    void raise_reset(Run& run) const override {
        const parts::Part& part = *run.state.part;
        run.state.programmer->enter(part.device_code, part.flash.size);
        run.state.port_shadow = kReset;
    }

    void send(Run& run, const Instruction& instruction) const override {
        if (instruction.length != 4 || instruction.page_in != 0)
            throw std::logic_error("a programmer of four-byte instructions given another");
        std::array<std::uint8_t, 4> bytes{};
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = ((instruction.clocked_in >> i) & 1U) ? 0x00 : instruction.bytes[i];
        run.state.programmer->send(bytes);
    }

    std::uint8_t answer(Run& run) const override { return run.state.programmer->answer(); }

    void hold(Run& run, std::uint32_t microseconds) const override {
        run.state.programmer->wait(microseconds);
    }

    void release(Run& run) const override { run.state.programmer->leave(); }
};

}  // namespace

const Transport& programmer_transport() {
    static const ProgrammerTransport transport;
    return transport;
}

}  // namespace kelpor::link
