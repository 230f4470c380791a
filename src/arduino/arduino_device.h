// An Arduino running the stock ArduinoISP sketch as the programmer behind a port:
// "arduino:PATH[,baud=N]" where the sketch answers (arduino/arduino_port.h). It moves whole
// instructions, not lines (device::ProgrammerDevice), over the sketch's STK500 (arduino/stk500.h):
// the AT89S51's and AT89S52's four-byte instructions as UNIVERSAL commands, the byte an answer is
// clocked in for sent as 00h, up to kDepth of them on their way. It takes no page read (UNIVERSAL
// returns one byte) and checks no write; a wait is real time on the host's clock, the sketch asked
// after it whether it is still there. Its SCK is the sketch's own (kSketchPhaseNs a phase): a
// crystal whose chip needs longer phases is refused (fit), before the sketch is asked anything.
//
// Opening opens the serial port raw at the sketch's speed (a real Uno resets then, through its
// DTR, unless a capacitor on its RESET stops it). Entering programming mode waits for the
// sketch (GET_SYNC on a quiet line, for up to kSyncLimit: a bootloader hands over, the sketch
// flashes its LEDs), then SET_DEVICE with the part's device code, LEAVE_PROGMODE (a sketch that
// a run before left in programming mode starts afresh) and ENTER_PROGMODE. Leaving sends
// LEAVE_PROGMODE once every instruction on its way is answered; so do release() and finish()
// where the run did not get there, so that RESET is let go and the sketch serves the next run.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arduino/arduino_options.h"
#include "arduino/serial_line.h"
#include "arduino/stk500.h"
#include "device/programmer_device.h"

namespace kelpor::arduino {

// UNIVERSAL commands on their way at once: 48 bytes, well inside the 63 that the sketch's
// receive buffer holds while it cannot read (and more than the serial line needs to stay busy:
// one round trip takes about one and a half commands' time).
inline constexpr std::size_t kDepth = 8;
inline constexpr std::chrono::seconds kSyncLimit = kAnswerLimit;
// Each SCK phase the sketch makes: its hardware SPI at 125 kHz (16 MHz / 128, the nearest below
// the sketch's SPI_CLOCK on an Uno), whatever the crystal.
inline constexpr std::uint32_t kSketchPhaseNs = 4000;

class ArduinoDevice final : public device::ProgrammerDevice {
  public:
    // Throws device::DeviceError, saying what to check, when the serial port cannot be had.
    // The sketch is waited for, and each of its answers, up to `sync_limit` (a test's is
    // shorter).
    explicit ArduinoDevice(const ArduinoOptions& options,
                           std::chrono::seconds sync_limit = kSyncLimit);
    // On a line at the sketch's speed where it has answered; `found` says so to the user
    // (fit's notes).
    ArduinoDevice(const ArduinoOptions& options, std::unique_ptr<SerialLine> line,
                  std::vector<std::string> found, std::chrono::seconds sync_limit = kSyncLimit);
    ~ArduinoDevice() override;
    ArduinoDevice(const ArduinoDevice&) = delete;
    ArduinoDevice& operator=(const ArduinoDevice&) = delete;

    Capabilities capabilities() override {
        return {.lengths = 1U << 4, .depth = kDepth, .own_sck = true};
    }
    // Its SCK is its own: a crystal named is noted as changing nothing, and one whose chip needs
    // longer phases than the sketch's is refused.
    device::SetupFit fit(const ProgrammingSetup& setup) const override;
    // SET_DEVICE with the part's device code and flash size, then ENTER_PROGMODE.
    void raise_reset(const ProgrammingSetup& setup) override;
    void send(const Instruction& instruction) override;
    void send(const CheckedWrite& write) override;
    Answer answer(std::span<std::uint8_t> page) override;
    void hold(std::uint32_t microseconds) override;
    void release() override;
    void let_go() override;
    void finish() override;

  private:
    static device::SetupFit crystal_fit(const ProgrammingSetup& setup);
    std::string no_sketch() const;

    ArduinoOptions options_;
    std::chrono::seconds sync_limit_;
    std::vector<std::string> found_;
    std::unique_ptr<SerialLine> line_;  // closed by finish()
    std::optional<Stk500> stk500_;
    bool in_progmode_ = false;  // ENTER_PROGMODE sent and no LEAVE_PROGMODE answered since
};

}  // namespace kelpor::arduino
