// The Uno bench as a test starts it: the ArduinoISP sketch built from Debian's packages (by
// prepare-sketch.sh, once per test program), or KELPOR's own firmware as the build made it,
// then uno_bench on it with a simulated chip, running until the test stops it. The bench's serial
// port is a pseudo-terminal whose path port() gives: a Stk500 client, or kelpor, opens it as it
// would a real Uno's ttyACM.
//
//   test::UnoBench bench("sim:" + dir.path("c.sim") + ",part=at89s52,vcd=" + dir.path("t.vcd"));
//   test::Stk500 uno(bench.port());
//   ...
//   bench.stop();  // the chip file and the trace are written now
//
// Where the sketch or the bench cannot be had (a package missing), missing() says why in one
// line; the test skips then, or fails where KELPOR_ARDUINO_REQUIRED is set (CI).
//
// Firmware::bootloader is an Uno with its own bootloader (Debian's optiboot, kOptiboot) and
// nothing else in its flash: what runs is what a test uploads through the bootloader, with
// Debian's avrdude (avrdude_path()), as a user does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "process.h"

namespace kelpor::test {

inline constexpr const char* kOptiboot =
    "/usr/share/arduino/hardware/arduino/avr/bootloaders/optiboot/optiboot_atmega328.hex";

// Why the Uno bench cannot run the sketch here, or KELPOR's firmware, or load the firmware
// through the bootloader with avrdude; empty when it can.
const std::string& arduino_bench_missing();
const std::string& firmware_bench_missing();
const std::string& upload_bench_missing();
// Debian's avrdude, where PATH has it.
const std::string& avrdude_path();

// A test of the Uno bench with the sketch, or with KELPOR's firmware: skipped where the bench
// cannot run it here, failed instead where KELPOR_ARDUINO_REQUIRED is set.
class UnoBenchTest : public ::testing::Test {
  protected:
    void SetUp() override;
};
class FirmwareBenchTest : public ::testing::Test {
  protected:
    void SetUp() override;
};
class UploadBenchTest : public ::testing::Test {
  protected:
    void SetUp() override;
};

enum class Firmware { sketch, kelpor, bootloader };

// Each change of the signal `name` in a VCD trace the bench wrote, its first level included:
// its time in microseconds and its level.
std::vector<std::pair<std::uint64_t, bool>> trace_changes(const std::string& vcd,
                                                          const std::string& name);

// The shortest SCK phase of each kind the bench's chip saw while RESET was high, from the
// bench's stderr line "uno_bench: shortest SCK phases: low 750 ns, high sending 812 ns, high
// receiving 875 ns" (a kind it never saw is "none"); all empty where no such line is.
struct ShortestPhases {
    std::optional<std::uint64_t> low, high_send, high_receive;
};
ShortestPhases shortest_phases(const std::string& bench_err);

class UnoBench {
  public:
    // `sim` as kelpor's sim: device string; `more` are uno_bench's options after it (such as
    // --reset-on-open=MS). Fails the test when the bench does not come up.
    explicit UnoBench(const std::string& sim, const std::vector<std::string>& more = {},
                      Firmware firmware = Firmware::sketch);

    const std::string& port() const { return port_; }
    // The Uno's reset button pressed: the firmware starts again.
    void press_reset() const;
    // The whole bench stopped (SIGSTOP), as an Arduino that hangs: nothing answers on its port,
    // which stays open; and let go on again (SIGCONT).
    void freeze() const;
    void thaw() const;
    // Ends the bench with SIGTERM and waits for it: the chip is saved, the trace and log
    // written. What it printed, and its exit code (0 for a bench that saved its chip).
    ProcessResult stop();

  private:
    std::optional<StartedProcess> process_;
    std::string port_;
};

}  // namespace kelpor::test
