/*
 * Finds out which program runs on the Arduino and returns the device that speaks to it.
 * open_arduino_device() opens one serial line and asks on it in turns, at the firmware's speed and
 * then at the sketch's, until one answers or the limit is over. The line then moves into the
 * device returned: KelporFirmware, ArduinoDevice or NoFirmware. When nothing answers there is
 * still a device, whose raise_reset() throws the reason; a malformed description throws at once.
 */
#include "arduino/arduino_port.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "arduino/arduino_device.h"
#include "arduino/arduino_options.h"
#include "arduino/firmware_session.h"
#include "arduino/kelpor_firmware.h"
#include "arduino/serial_line.h"
#include "arduino/stk500.h"
#include "device/programmer_device.h"

namespace kelpor::arduino {
namespace {

using namespace std::chrono_literals;

// Each turn: a HELLO listened for this long, then GET_SYNCs for this long, twice as long each
// turn, so that a sketch that answers late is still heard. Either answers within a few
// milliseconds of being asked once it runs.
constexpr auto kHelloTurn = 100ms;
constexpr auto kFirstSyncTurn = 300ms;

constexpr std::uint8_t kFirmwareMajor = 1;

// An Arduino on which neither firmware answered, or whose finding a signal cut short: it
// takes what KELPOR's firmware takes, so that no part is refused for it, and refuses to raise
// RESET, saying why.
class NoFirmware final : public device::ProgrammerDevice {
  public:
    NoFirmware(std::unique_ptr<SerialLine> line, std::string why)
        : line_(std::move(line)), why_(std::move(why)) {}

    Capabilities capabilities() override {
        // Bit n of lengths stands for an n-byte instruction: bits 3 and 4 here, 18h.
        return {.lengths = 1U << 3 | 1U << 4, .raw_bytes = true};
    }
    void raise_reset(const ProgrammingSetup& /*setup*/) override {
        throw device::DeviceError(why_);
    }
    void send(const Instruction& /*instruction*/) override { nothing_raised(); }
    void send(const CheckedWrite& /*write*/) override { nothing_raised(); }
    Answer answer(std::span<std::uint8_t> /*page*/) override { nothing_raised(); }
    void hold(std::uint32_t /*microseconds*/) override { nothing_raised(); }
    // raise_reset() throws each time, so there is no RESET to let go.
    void release() override {}
    void let_go() override {}
    void finish() override { line_.reset(); }

  private:
    [[noreturn]] static void nothing_raised() {
        throw std::logic_error("an Arduino that did not answer given an instruction");
    }

    std::unique_ptr<SerialLine> line_;
    std::string why_;
};

std::string rate(std::uint32_t baud) { return std::to_string(baud) + " baud"; }

std::string nothing_answered(const ArduinoOptions& options, std::chrono::seconds limit) {
    const std::string& port = options.path;
    return "neither KELPOR's firmware (at " + rate(kFirmwareBaud) +
           ") nor the ArduinoISP sketch (at " + rate(options.sketch_baud()) + ") answered on " +
           port + " within " + std::to_string(limit.count()) +
           " s: check that the Arduino runs one of them (README.md, \"An Arduino as the "
           "programmer\"), that the sketch's BAUDRATE is " +
           std::to_string(options.sketch_baud()) + " (baud=N for another), that " + port +
           " is its port, and that you are in the dialout group";
}

std::string firmware_found(const firmware::Identity& identity, const ArduinoOptions& options) {
    std::string found = "KELPOR's firmware " + std::to_string(identity.major) + "." +
                        std::to_string(identity.minor) + " answered, at " + rate(kFirmwareBaud);
    // The firmware is first asked at kFirmwareBaud whatever baud= says; another speed is a move
    // made afterwards.
    if (options.firmware_baud() != kFirmwareBaud)
        found += ", and is moved to " + rate(options.firmware_baud());
    return found;
}

std::vector<std::string> sketch_found(const ArduinoOptions& options) {
    return {"the ArduinoISP sketch answered, at " + rate(options.sketch_baud()),
            "KELPOR's own firmware, loaded once on the same Arduino and wiring, reads 8 KB in "
            "under a second instead of 26 s and programs them in 5 to 8 s instead of 52, and "
            "takes the AT89S8252 too: README.md, \"An Arduino as the programmer\", says how "
            "to load it"};
}

std::unique_ptr<device::Device> kelpor_firmware(const ArduinoOptions& options,
                                                std::unique_ptr<SerialLine> line,
                                                std::unique_ptr<FirmwareSession> session) {
    const firmware::Identity& identity = session->identity();
    // Only the major number must match: 1.0 and 1.9 are both taken, while 2.0 becomes a NoFirmware
    // whose reason names both versions.
    if (identity.major != kFirmwareMajor)
        return std::make_unique<NoFirmware>(
            std::move(line), "KELPOR's firmware " + std::to_string(identity.major) + "." +
                                 std::to_string(identity.minor) + " answered on " + options.path +
                                 ", and this kelpor speaks version " +
                                 std::to_string(kFirmwareMajor) +
                                 ": load the firmware built with this kelpor");
    // Made before session is moved away, as identity comes from it.
    std::string found = firmware_found(identity, options);
    return std::make_unique<KelporFirmware>(options, std::move(line), std::move(session),
                                            std::move(found));
}

}  // namespace

std::unique_ptr<device::Device> open_arduino_device(const std::string& description,
                                                    std::chrono::seconds limit) {
    const ArduinoOptions options = parse_arduino_description(description);
    auto line = std::make_unique<SerialLine>(options.path, kFirmwareBaud);
    // session and sketch both work on this one SerialLine. Moving the unique_ptr later leaves the
    // object where it is, so the session handed on still has its line.
    auto session = std::make_unique<FirmwareSession>(*line);
    Stk500 sketch(*line, limit);
    const Clock::time_point end = Clock::now() + limit;
    try {
        // With a limit of 2 s the first turn takes up to 100 + 300 ms and the second 100 + 600, so
        // the third starts near 1.1 s and its GET_SYNCs get about 800 ms instead of 1200.
        for (auto sync_turn = kFirstSyncTurn; Clock::now() < end; sync_turn *= 2) {
            // Set again each turn, as the sketch's half of the turn before left the line at the
            // sketch's speed.
            line->set_baud(kFirmwareBaud);
            // A HELLO answered under another name is not taken for the firmware, and the sketch is
            // tried next.
            if (session->try_hello(kHelloTurn) && session->identity().name == "KELPOR")
                return kelpor_firmware(options, std::move(line), std::move(session));
            line->set_baud(options.sketch_baud());
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
            if (sketch.sync(std::clamp(sync_turn, std::chrono::milliseconds(1), left)))
                return std::make_unique<ArduinoDevice>(options, std::move(line),
                                                       sketch_found(options), limit);
        }
    } catch (const device::Interrupted& interrupted) {
        // A signal ends the search but still yields a device: its text becomes the reason
        // raise_reset() gives.
        return std::make_unique<NoFirmware>(std::move(line), interrupted.what());
    }
    return std::make_unique<NoFirmware>(std::move(line), nothing_answered(options, limit));
}

}  // namespace kelpor::arduino
