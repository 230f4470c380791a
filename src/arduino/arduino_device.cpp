/*
 * Carries programming instructions to the sketch over one serial line and keeps track of whether
 * RESET may still be held. raise_reset() checks the crystal, finds the sketch and enters
 * programming mode; send() then passes instructions on, and answer() takes their bytes.
 * in_progmode_ is set before programming mode is entered and cleared by release() or let_go().
 * finish() calls let_go() and also runs from the destructor, so an abandoned run still tries to
 * let RESET go.
 */
#include "arduino/arduino_device.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <stdexcept>
#include <string>

#include "text/number.h"

namespace kelpor::arduino {
namespace {

// What a run that is ending gives the sketch to answer what is on its way and LEAVE_PROGMODE.
constexpr std::chrono::milliseconds kReleaseLimit{1000};

// "1 kHz", "2.2 MHz".
std::string frequency(std::uint64_t hz) {
    if (hz >= 1000000) return text::megahertz(hz);
    // Formatted as if a thousand times faster, then the unit's three characters are replaced:
    // 125000 Hz is formatted as 125 MHz and becomes 125 kHz.
    std::string shown = text::megahertz(hz * 1000);
    return shown.substr(0, shown.size() - 3) + "kHz";
}

// "4 us", "8.8 ms": to a tenth.
std::string duration(std::uint64_t ns) {
    const bool ms = ns >= 1000000;
    // Half a tenth is added before the division to round: 8840 ns gives (8840 + 50) / 100 = 88,
    // shown as 8.8 us.
    const std::uint64_t tenths = (ns + (ms ? 50000 : 50)) / (ms ? 100000 : 100);
    std::string shown = std::to_string(tenths / 10);
    if (tenths % 10 != 0) shown += "." + std::to_string(tenths % 10);
    return shown + (ms ? " ms" : " us");
}

}  // namespace

device::SetupFit ArduinoDevice::fit(const ProgrammingSetup& setup) const {
    device::SetupFit fit = crystal_fit(setup);
    fit.notes.insert(fit.notes.begin(), found_.begin(), found_.end());
    return fit;
}

device::SetupFit ArduinoDevice::crystal_fit(const ProgrammingSetup& setup) {
    if (setup.xtal_hz == 0) return {};
    // The sketch's phases are all alike, so the longest need decides.
    const std::uint64_t needs = std::max({setup.low_ns, setup.high_send_ns, setup.high_receive_ns});
    const std::string sketch =
        "the ArduinoISP sketch keeps its own SCK, " + duration(kSketchPhaseNs) + " a phase (" +
        frequency(1000000000ULL / (2ULL * kSketchPhaseNs)) + "), and the chip on a " +
        frequency(setup.xtal_hz) + " crystal needs ";
    if (needs <= kSketchPhaseNs)
        return {
            .refusal = {},
            .notes = {sketch + duration(needs) + " at least: --xtal changes nothing through it"}};
    // The need falls as the crystal gets faster, so the crystal is scaled until the need equals
    // the sketch's phase, then rounded to the nearest kHz: 12000 ns at 1 MHz gives 12000 * 1000000
    // / 4000, or 3 MHz.
    const std::uint64_t slowest = (needs * setup.xtal_hz / kSketchPhaseNs + 500) / 1000 * 1000;
    return {.refusal = sketch + duration(needs) + ": the sketch takes a crystal of " +
                       frequency(slowest) +
                       " or more (on a port's lines --xtal times the phases for any)",
            .notes = {}};
}

ArduinoDevice::ArduinoDevice(const ArduinoOptions& options, std::chrono::seconds sync_limit)
    : ArduinoDevice(options, std::make_unique<SerialLine>(options.path, options.sketch_baud()), {},
                    sync_limit) {}

ArduinoDevice::ArduinoDevice(const ArduinoOptions& options, std::unique_ptr<SerialLine> line,
                             std::vector<std::string> found, std::chrono::seconds sync_limit)
    : options_(options), sync_limit_(sync_limit), found_(std::move(found)), line_(std::move(line)) {
    stk500_.emplace(*line_, sync_limit);
}

ArduinoDevice::~ArduinoDevice() { finish(); }

std::string ArduinoDevice::no_sketch() const {
    return "no ArduinoISP sketch answered on " + options_.path + " within " +
           std::to_string(sync_limit_.count()) +
           " s: check that the Arduino runs the sketch (File, Examples, 11.ArduinoISP), that its "
           "BAUDRATE is " +
           std::to_string(options_.sketch_baud()) + " (baud=N for another), that " + options_.path +
           " is its port, and that you are in the dialout group";
}

void ArduinoDevice::raise_reset(const ProgrammingSetup& setup) {
    if (const device::SetupFit taken = fit(setup); !taken.refusal.empty())
        throw device::DeviceError(taken.refusal);
    if (!stk500_->sync(sync_limit_)) throw device::DeviceError(no_sketch());
    stk500_->set_device(setup.device_code, setup.flash_size);
    // Set before the commands, so that if one of them throws, let_go() still sends LEAVE_PROGMODE.
    in_progmode_ = true;
    stk500_->leave_progmode();
    stk500_->enter_progmode();
}

void ArduinoDevice::send(const Instruction& instruction) {
    if (instruction.length != 4 || instruction.page_in != 0)
        throw std::logic_error("the ArduinoISP sketch given another than a four-byte instruction");
    InstructionBytes bytes{};
    // Bit i of clocked_in marks byte i as one the chip answers in: with 1000b the fourth byte goes
    // out as 00h.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = ((instruction.clocked_in >> i) & 1U) ? 0x00 : instruction.bytes[i];
    stk500_->send_universal(bytes);
}

void ArduinoDevice::send(const CheckedWrite& /*write*/) {
    throw std::logic_error("the ArduinoISP sketch given a checked write");
}

Answer ArduinoDevice::answer(std::span<std::uint8_t> /*page*/) {
    return {.byte = stk500_->take_universal()};
}

// On the monotonic clock: the sketch keeps RESET as it stands meanwhile, as long as it is
// there, which a GET_SYNC answered afterwards shows: an Arduino that went away meanwhile let
// RESET fall, and the wait was not kept.
void ArduinoDevice::hold(std::uint32_t microseconds) {
    timespec until{};
    ::clock_gettime(CLOCK_MONOTONIC, &until);
    // 64 bits hold the longest wait, about 4295 s, in nanoseconds. The sum is split again because
    // tv_nsec must stay below a second: 500000 us on top of 700000000 ns makes 1200000000, one
    // second carried and 200000000 left.
    const std::uint64_t ns =
        std::uint64_t{microseconds} * 1000 + static_cast<std::uint64_t>(until.tv_nsec);
    until.tv_sec += static_cast<time_t>(ns / 1000000000);
    until.tv_nsec = static_cast<long>(ns % 1000000000);
    // The call returns its error instead of setting errno. A signal ends the wait with an
    // exception; the rest is not slept.
    if (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR)
        throw device::Interrupted();
    stk500_->get_sync();
}

void ArduinoDevice::release() {
    // If this throws, in_progmode_ stays true and let_go() tries again.
    stk500_->leave_progmode();
    in_progmode_ = false;
}

void ArduinoDevice::let_go() {
    if (!in_progmode_ || !stk500_) return;
    // Cleared first, so that a try that fails here is not repeated by a later finish().
    in_progmode_ = false;
    stk500_->leave_progmode_within(kReleaseLimit);
}

// Nothing is kept; the port closes whatever the sketch still answers.
void ArduinoDevice::finish() {
    try {
        let_go();
    } catch (const std::exception&) {
        // The run has said what failed; the sketch resynchronises on the next run.
    }
    // stk500_ was built on *line_, so it goes first. A second finish() finds both empty and does
    // nothing.
    stk500_.reset();
    line_.reset();
}

}  // namespace kelpor::arduino
