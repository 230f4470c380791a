// An Arduino running KELPOR's own firmware (firmware/, docs/firmware-protocol.md) as the
// programmer behind a port: "arduino:PATH[,baud=N]" where the firmware answers
// (arduino/arduino_port.h). It moves whole instructions of any length and raw bytes, page
// reads, and checked writes that the firmware reads back itself, many on their way at once
// (device::ProgrammerDevice), over a FirmwareSession (arduino/firmware_session.h): what the link
// sends ahead goes in BATCH requests, and a call that needs an answer sends what is gathered.
//
// Raising RESET moves the line to the rate asked (baud=N) where it is not there yet, then sends
// RAISE with the part's phases and settle in cycles of the firmware's clock (cycles_of). A hold
// is a hold item, over once the firmware answers it. The release is RELEASE, answered. A run
// that ends early (a signal, a failure) has let_go() send RELEASE after what is on its way, or,
// where that is not answered within a second, a HELLO, on which the firmware lets every line
// go; the firmware lets them go by itself 10 s after the host went quiet. Once put away the line
// is back at the firmware's boot rate.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arduino/arduino_options.h"
#include "arduino/firmware_session.h"
#include "arduino/serial_line.h"
#include "device/programmer_device.h"

namespace kelpor::arduino {

// Instructions on their way at once: as many as the link keeps.
inline constexpr std::size_t kFirmwareDepth = 64;
// Frames that fail their check, both ways, in a run that make the device advise a slower rate:
// so many, and one in a hundred of the frames at least.
inline constexpr std::size_t kBadFramesNoted = 3;

// What the firmware is told for the part: each phase and the settle in its own units.
firmware::Setup firmware_setup(const ProgrammingSetup& setup, std::uint32_t clock_hz);

// A slower rate for a line that corrupts frames at `baud`: the next the firmware makes exactly
// (500000, 250000), else the next of the common ones; 0 where there is none.
std::uint32_t slower_baud(std::uint32_t baud);

class KelporFirmware final : public device::ProgrammerDevice {
  public:
    // On a line at the firmware's boot rate whose session has its IDENTITY; `found` says so to
    // the user (fit's notes).
    KelporFirmware(const ArduinoOptions& options, std::unique_ptr<SerialLine> line,
                   std::unique_ptr<FirmwareSession> session, std::string found);
    ~KelporFirmware() override;
    KelporFirmware(const KelporFirmware&) = delete;
    KelporFirmware& operator=(const KelporFirmware&) = delete;

    Capabilities capabilities() override {
        return {.lengths = 1U << 3 | 1U << 4,
                .raw_bytes = true,
                .pages = true,
                .depth = kFirmwareDepth,
                .checks_writes = true};
    }
    // Any phase it can time (65535 cycles of its clock at most): a longer one is refused.
    device::SetupFit fit(const ProgrammingSetup& setup) const override;
    std::vector<std::string> notes() const override;
    void raise_reset(const ProgrammingSetup& setup) override;
    void send(const Instruction& instruction) override;
    void send(const CheckedWrite& write) override;
    Answer answer(std::span<std::uint8_t> page) override;
    void hold(std::uint32_t microseconds) override;
    void release() override;
    void let_go() override;
    void finish() override;

    const FirmwareSession::Counts& counts() const { return session_->counts(); }

  private:
    void count_bad_frames();
    void back_to_boot_rate();

    ArduinoOptions options_;
    std::unique_ptr<SerialLine> line_;  // closed by finish()
    std::unique_ptr<FirmwareSession> session_;
    std::string found_;
    bool raised_ = false;          // RAISE sent, and no RELEASE answered since
    std::size_t bad_before_;       // the host's count as the device began
    std::size_t requests_before_;  // the same of the requests sent
    std::size_t bad_frames_ = 0;   // both ways, in the session, as it was last released
    std::size_t frames_ = 0;       // the requests and their answers then
    std::uint32_t bad_at_baud_ = 0;
};

}  // namespace kelpor::arduino
