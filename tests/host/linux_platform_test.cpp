// The Linux platform's port accesses once a signal has come: the write that takes every line
// low (the release after an operation's verdict) goes through, so that the run ends as it
// would have; any other access drives the lines low and ends the run with 128 + the signal.
#include "host/linux_platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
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

// The signal the handlers note stays noted for the process, so each run is a child of its own.
void release_then_drive_after_a_signal() {
    install_interrupt_handlers();
    ::raise(SIGINT);
    std::vector<std::uint8_t> writes;
    Console console(false, ::open("/dev/null", O_WRONLY | O_CLOEXEC));
    PortTable ports;
    ports.devices[0] = std::make_unique<RecordingPort>(writes);
    LinuxPlatform platform(console, ports, {});
    platform.port_out(0x378, 0x00);
    int code = 0;
    try {
        platform.port_out(0x378, 0x10);
    } catch (const ProgramExit& exit) {
        code = exit.code;
    }
    std::fprintf(stderr, "writes=%zu,%02X,%02X code=%d\n", writes.size(), writes.at(0),
                 writes.at(1), code);
    std::_Exit(0);
}

// The release, then an access that drives the chip: the one goes through, the other is not
// made; the lines are driven low instead, and the run ends with 130.
TEST(LinuxPlatformDeathTest, AfterASignalOnlyTheReleaseGoesThrough) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(release_then_drive_after_a_signal(), ::testing::ExitedWithCode(0),
                "writes=2,00,00 code=130");
}

}  // namespace
}  // namespace kelpor::host
