// The Linux platform's port accesses once a signal has come: the write that takes the lines low
// from RESET high (the release after an operation's verdict) goes through, so that the run ends
// as it would have; any other access, one of 00h on lines already low (calibration's) too,
// drives the lines low and ends the run with 128 + the signal.
#include "host/linux_platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "device/port_device.h"
#include "host/console.h"
#include "host/devices.h"
#include "host/interrupt.h"

namespace kelpor::host {
namespace {

// Behind LPT1: every value written, in turn.
class RecordingPort final : public device::PortDevice {
  public:
    explicit RecordingPort(std::vector<std::uint8_t>& writes) : writes_(writes) {}
    void write_data(std::uint8_t value) override { writes_.push_back(value); }
    std::uint8_t read_status() override { return 0xFF; }
    std::uint16_t base() const override { return 0x378; }

  private:
    std::vector<std::uint8_t>& writes_;
};

// RESET high, then a signal: the release, then `next`. The signal the handlers note stays noted
// for the process, so each run is a child of its own; it tells the writes the port got and the
// code the run ended with.
void release_then_after_a_signal(std::uint8_t next) {
    install_interrupt_handlers();
    std::vector<std::uint8_t> writes;
    Console console(false, ::open("/dev/null", O_WRONLY | O_CLOEXEC));
    PortTable ports;
    ports.devices[0] = std::make_unique<RecordingPort>(writes);
    LinuxPlatform platform(console, ports, {});
    platform.port_out(0x378, 0x10);
    ::raise(SIGINT);
    int code = 0;
    try {
        platform.port_out(0x378, 0x00);
        platform.port_out(0x378, next);
    } catch (const ProgramExit& exit) {
        code = exit.code;
    }
    std::string shown;
    for (const std::uint8_t w : writes) shown += " " + std::to_string(w);
    std::fprintf(stderr, "writes%s code=%d\n", shown.c_str(), code);
    std::_Exit(0);
}

// The release goes through; the access after it, one that drives the chip or one of 00h on
// lines already low, is not made: the lines are driven low instead, and the run ends with 130.
TEST(LinuxPlatformDeathTest, AfterASignalOnlyTheReleaseGoesThrough) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(release_then_after_a_signal(0x10), ::testing::ExitedWithCode(0),
                "writes 16 0 0 code=130");
    EXPECT_EXIT(release_then_after_a_signal(0x00), ::testing::ExitedWithCode(0),
                "writes 16 0 0 code=130");
}

}  // namespace
}  // namespace kelpor::host
