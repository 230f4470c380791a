// The Linux platform's port accesses once a signal has come: the write that takes the lines low
// from RESET high (the release after an operation's verdict) goes through, so that the run ends
// as it would have; any other access, one of 00h on lines already low (calibration's) too,
// drives the lines low and ends the run with 128 + the signal.
#include "host/linux_platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "device/port_device.h"
#include "host/devices.h"
#include "host/terminal.h"
#include "sys/interrupt.h"

namespace kelpor::host {
namespace {

// Every value written, in turn; its status register reads `status`.
class RecordingPort final : public device::PortDevice {
  public:
    explicit RecordingPort(std::vector<std::uint8_t>& writes, std::uint8_t status = 0xFF)
        : writes_(writes), status_(status) {}
    void write_data(std::uint8_t value) override { writes_.push_back(value); }
    std::uint8_t read_status() override { return status_; }

  private:
    std::vector<std::uint8_t>& writes_;
    std::uint8_t status_;
};

// RESET high, then a signal: the release, then `next`. The signal the handlers note stays noted
// for the process, so each run is a child of its own; it tells the writes the port got and the
// code the run ended with.
void release_then_after_a_signal(std::uint8_t next) {
    sys::install_interrupt_handlers();
    std::vector<std::uint8_t> writes;
    Terminal console(false, ::open("/dev/null", O_WRONLY | O_CLOEXEC));
    PortTable ports;
    ports.devices[0] = std::make_unique<RecordingPort>(writes);
    ports.bases[0] = 0x378;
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

// Each register is found by its address among the port table's bases: a port's data register
// at its base and its status register at base + 1, also where one port's base is the other's
// status register; an address no port has reaches nothing and reads as a floating bus.
TEST(LinuxPlatform, ReachesEachRegisterAtItsPortsBase) {
    std::vector<std::uint8_t> first, third;
    Terminal console(false, ::open("/dev/null", O_WRONLY | O_CLOEXEC));
    PortTable ports;
    ports.devices[0] = std::make_unique<RecordingPort>(first, 0xA0);
    ports.bases[0] = 0x3BC;
    ports.devices[2] = std::make_unique<RecordingPort>(third, 0x50);
    ports.bases[2] = 0x3BD;
    LinuxPlatform platform(console, ports, {});
    EXPECT_EQ(platform.printer_ports(), (std::array<std::uint16_t, 4>{0x3BC, 0, 0x3BD, 0}));
    for (const std::uint16_t address : std::array<std::uint16_t, 4>{0x3BC, 0x3BD, 0x3BE, 0x378})
        platform.port_out(address, static_cast<std::uint8_t>(address & 0xFF));
    EXPECT_EQ(first, std::vector<std::uint8_t>{0xBC});
    EXPECT_EQ(third, std::vector<std::uint8_t>{0xBD});
    EXPECT_EQ(platform.port_in(0x3BD), 0xA0);
    EXPECT_EQ(platform.port_in(0x3BE), 0x50);
    EXPECT_EQ(platform.port_in(0x3BC), 0xFF);
    EXPECT_EQ(platform.programmer(0x3BC), nullptr);
}

}  // namespace
}  // namespace kelpor::host
