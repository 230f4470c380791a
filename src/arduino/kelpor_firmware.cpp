#include "arduino/kelpor_firmware.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "device/port_device.h"

namespace kelpor::arduino {
namespace {

using namespace std::chrono_literals;

// What a run that is ending gives the firmware to answer RELEASE, and then a HELLO.
constexpr auto kReleaseLimit = 1000ms;
constexpr auto kHelloLimit = 500ms;
// The new rate's check, and the way back to the boot rate, at most.
constexpr auto kBaudLimit = 3s;

constexpr std::uint32_t kSlowerBauds[] = {500000, 250000, 115200, 57600, 38400, 19200, 9600};

}  // namespace

firmware::Setup firmware_setup(const ProgrammingSetup& setup, std::uint32_t clock_hz) {
    return {.reset_active_high = setup.reset_active_high,
            .settle_us = setup.settle_us,
            .low_cycles = firmware::cycles_of(setup.low_ns, clock_hz),
            .high_send_cycles = firmware::cycles_of(setup.high_send_ns, clock_hz),
            .high_receive_cycles = firmware::cycles_of(setup.high_receive_ns, clock_hz)};
}

std::uint32_t slower_baud(std::uint32_t baud) {
    for (const std::uint32_t slower : kSlowerBauds)
        if (slower < baud) return slower;
    return 0;
}

KelporFirmware::KelporFirmware(const ArduinoOptions& options, std::unique_ptr<SerialLine> line,
                               std::unique_ptr<FirmwareSession> session, std::string found)
    : options_(options),
      line_(std::move(line)),
      session_(std::move(session)),
      found_(std::move(found)),
      bad_before_(session_->counts().bad_frames),
      requests_before_(session_->counts().requests) {}

KelporFirmware::~KelporFirmware() { finish(); }

device::SetupFit KelporFirmware::fit(const ProgrammingSetup& setup) const {
    device::SetupFit fit{.refusal = {}, .notes = {found_}};
    const std::uint32_t clock_hz = session_->identity().clock_hz;
    const std::uint64_t needs = std::max({setup.low_ns, setup.high_send_ns, setup.high_receive_ns});
    const std::uint64_t most_ns = 0xFFFFULL * 1000000000ULL / std::max<std::uint32_t>(clock_hz, 1);
    if (needs > most_ns)
        fit.refusal = "KELPOR's firmware makes SCK phases of up to " +
                      std::to_string(most_ns / 1000) + " us, and the chip on that crystal needs " +
                      std::to_string((needs + 999) / 1000) + " us: name a faster crystal";
    return fit;
}

std::vector<std::string> KelporFirmware::notes() const {
    if (bad_frames_ < kBadFramesNoted || bad_frames_ * 100 < frames_) return {};
    const std::uint32_t slower = slower_baud(bad_at_baud_);
    std::string note = std::to_string(bad_frames_) + " frames failed their check at " +
                       std::to_string(bad_at_baud_) +
                       " baud and were sent again, which slows the run down";
    if (slower != 0)
        note +=
            ": where the line corrupts frames at that speed (some Uno boards' USB bridges "
            "above 500000 baud), give baud=" +
            std::to_string(slower) + " (arduino:" + options_.path +
            ",baud=" + std::to_string(slower) + ")";
    return {note};
}

void KelporFirmware::raise_reset(const ProgrammingSetup& setup) {
    if (const device::SetupFit taken = fit(setup); !taken.refusal.empty())
        throw device::DeviceError(taken.refusal);
    if (line_->baud() != options_.firmware_baud()) session_->change_baud(options_.firmware_baud());
    raised_ = true;
    session_->raise(firmware_setup(setup, session_->identity().clock_hz));
}

void KelporFirmware::send(const Instruction& instruction) { session_->send(instruction); }

void KelporFirmware::send(const CheckedWrite& write) { session_->send(write); }

Answer KelporFirmware::answer(std::span<std::uint8_t> page) {
    const firmware::ItemAnswer item = session_->answer();
    std::copy_n(item.page.begin(), std::min(item.page.size(), page.size()), page.begin());
    return {.byte = item.byte, .matched = item.matched, .skipped = item.skipped};
}

// The hold goes as an item, and is over when its batch is answered.
void KelporFirmware::hold(std::uint32_t microseconds) {
    session_->hold(microseconds);
    session_->finish();
}

void KelporFirmware::release() {
    session_->release();
    raised_ = false;
    count_bad_frames();
}

// The frames that failed their check in the session both ways: the host's count and the
// firmware's (a STATUS).
void KelporFirmware::count_bad_frames() {
    const std::size_t host = session_->counts().bad_frames - bad_before_;
    bad_frames_ = host + session_->status().bad;
    frames_ = 2 * (session_->counts().requests - requests_before_);
    bad_at_baud_ = line_->baud();
}

void KelporFirmware::let_go() {
    if (!raised_ || !session_) return;
    raised_ = false;
    try {
        session_->set_limit(Clock::now() + kReleaseLimit);
        session_->release();
    } catch (const device::DeviceError&) {
        session_->set_limit(Clock::now() + kHelloLimit);
        try {
            session_->hello(kHelloLimit);
        } catch (const device::DeviceError&) {
            session_->set_limit(std::nullopt);
            throw device::DeviceError(
                "KELPOR's firmware answered neither RELEASE nor HELLO; it lets RESET go by "
                "itself 10 s after kelpor went quiet");
        }
    }
    session_->set_limit(std::nullopt);
}

// A firmware moved to another rate is moved back, so that the next run finds it at its boot
// rate at once (it would go back there 10 s after the host went quiet).
void KelporFirmware::back_to_boot_rate() {
    if (line_->baud() == firmware::kBootBaud || !session_->in_session()) return;
    session_->set_limit(Clock::now() + kBaudLimit);
    session_->change_baud(firmware::kBootBaud);
}

// Nothing is kept; the port closes whatever the firmware still answers.
void KelporFirmware::finish() {
    if (!line_) return;
    try {
        let_go();
        back_to_boot_rate();
    } catch (const std::exception&) {
        // The run has said what failed; the firmware lets the lines go by itself.
    }
    session_.reset();
    line_.reset();
}

}  // namespace kelpor::arduino
