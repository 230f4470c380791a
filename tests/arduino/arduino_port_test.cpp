// arduino:PATH against the stand-ins for KELPOR's firmware (fake_firmware.h) and for the stock
// sketch (fake_sketch.h) on a pseudo-terminal: the device of whichever answers, with what it
// takes and what it says; neither answering, a signal during the finding; and the firmware
// device's own arithmetic (its phases in cycles, the slower rate it advises). The real
// firmware on a simulated Uno is the Arduino test (kelpor_firmware_test.cpp).
#include "arduino/arduino_port.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "arduino/kelpor_firmware.h"
#include "device/programmer_device.h"
#include "fake_firmware.h"
#include "fake_sketch.h"
#include "named_parts.h"
#include "sim/chip_memory.h"

namespace kelpor {
namespace {

using namespace std::chrono_literals;

constexpr ProgrammingSetup kAt89s52{.device_code = 0xE1, .flash_size = 8192, .frame = 4};

device::ProgrammerDevice& programmer_of(const std::unique_ptr<device::Device>& device) {
    return *device->programmer();
}

TEST(ArduinoPort, TakesKelporsFirmwareWhereItAnswers) {
    test::FakeFirmware uno(sim::ChipMemory::blank(test::model("AT89S52")));
    const auto device = arduino::open_arduino_device("arduino:" + uno.path(), 2s);
    device::ProgrammerDevice& firmware = programmer_of(device);
    const Capabilities takes = firmware.capabilities();
    EXPECT_TRUE(takes.takes_length(3) && takes.takes_length(4));
    EXPECT_TRUE(takes.raw_bytes && takes.pages && takes.checks_writes);
    EXPECT_FALSE(takes.own_sck);
    EXPECT_EQ(takes.depth, 64u);
    const device::SetupFit fit = firmware.fit(kAt89s52);
    EXPECT_EQ(fit.notes,
              std::vector<std::string>{"KELPOR's firmware 1.0 answered, at 1000000 baud"});
    EXPECT_TRUE(fit.refusal.empty());
    device->finish();
    uno.stop();
    EXPECT_EQ(uno.requests().front().substr(0, 6), "HELLO ");
}

// The sketch, which the HELLO at 1,000,000 baud never reaches, answers its GET_SYNC at 19200.
TEST(ArduinoPort, TakesTheSketchWhereItAnswers) {
    test::FakeSketch uno(sim::ChipMemory::blank(test::model("AT89S52")), {.starts_after = 700ms});
    const auto device = arduino::open_arduino_device("arduino:" + uno.path(), 3s);
    device::ProgrammerDevice& sketch = programmer_of(device);
    const Capabilities takes = sketch.capabilities();
    EXPECT_TRUE(takes.takes_length(4));
    EXPECT_FALSE(takes.takes_length(3) || takes.raw_bytes || takes.pages || takes.checks_writes);
    EXPECT_TRUE(takes.own_sck);
    const device::SetupFit fit = sketch.fit(kAt89s52);
    ASSERT_EQ(fit.notes.size(), 2u);
    EXPECT_EQ(fit.notes[0], "the ArduinoISP sketch answered, at 19200 baud");
    EXPECT_NE(fit.notes[1].find("README.md, \"An Arduino as the programmer\""), std::string::npos);
    device->finish();
    uno.stop();
    for (const std::string& command : uno.commands()) EXPECT_EQ(command, "0");
}

// Nothing answers: the device refuses to raise RESET, saying what was asked at which speed,
// for how long, and what to check; so does one whose finding a signal cut short.
TEST(ArduinoPort, NeitherAnsweringRefusesToRaiseReset) {
    test::FakeFirmware uno(sim::ChipMemory::blank(test::model("AT89S52")), {.silent = true});
    const auto device = arduino::open_arduino_device("arduino:" + uno.path() + ",baud=9600", 1s);
    device::ProgrammerDevice& none = programmer_of(device);
    EXPECT_TRUE(none.capabilities().takes_length(3)) << "no part refused for it";
    try {
        none.raise_reset(kAt89s52);
        ADD_FAILURE() << "RESET raised";
    } catch (const device::DeviceError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "neither KELPOR's firmware (at 1000000 baud) nor the ArduinoISP sketch (at "
                  "9600 baud) answered on " +
                      uno.path() +
                      " within 1 s: check that the Arduino runs one of them (README.md, \"An "
                      "Arduino as the programmer\"), that the sketch's BAUDRATE is 9600 (baud=N "
                      "for another), that " +
                      uno.path() + " is its port, and that you are in the dialout group");
    }
}

extern "C" void ignore_signal(int /*signal*/) {}

TEST(ArduinoPort, ASignalDuringTheFindingEndsIt) {
    test::FakeFirmware uno(sim::ChipMemory::blank(test::model("AT89S52")), {.silent = true});
    struct sigaction action {
    }, before{};
    action.sa_handler = ignore_signal;  // no SA_RESTART: the wait ends with the signal
    ::sigaction(SIGUSR1, &action, &before);
    const pthread_t finder = ::pthread_self();
    std::atomic<bool> found{false};
    // Again and again, so that one comes while the finding waits, however busy the machine.
    std::thread signaller([finder, &found] {
        std::this_thread::sleep_for(300ms);
        while (!found) {
            ::pthread_kill(finder, SIGUSR1);
            std::this_thread::sleep_for(50ms);
        }
    });
    const auto started = std::chrono::steady_clock::now();
    const auto device = arduino::open_arduino_device("arduino:" + uno.path(), 10s);
    found = true;
    signaller.join();
    ::sigaction(SIGUSR1, &before, nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "a deadline for a hang";
    EXPECT_THROW(programmer_of(device).raise_reset(kAt89s52), device::DeviceError);
}

// The phases in cycles of the firmware's 16 MHz clock, rounded up; RESET's level and settle as
// they are.
TEST(KelporFirmware, TellsTheFirmwareThePhasesInItsCycles) {
    const ProgrammingSetup setup{.reset_active_high = true,
                                 .settle_us = 11000,
                                 .low_ns = 734,
                                 .high_send_ns = 2200,
                                 .high_receive_ns = 751};
    const arduino::firmware::Setup told = arduino::firmware_setup(setup, 16000000);
    EXPECT_TRUE(told.reset_active_high);
    EXPECT_EQ(told.settle_us, 11000u);
    EXPECT_EQ(told.low_cycles, 12);
    EXPECT_EQ(told.high_send_cycles, 36);
    EXPECT_EQ(told.high_receive_cycles, 13);
}

TEST(KelporFirmware, AdvisesTheNextSlowerRate) {
    const std::pair<std::uint32_t, std::uint32_t> kCases[] = {
        {1000000, 500000}, {500000, 250000}, {250000, 115200}, {115200, 57600}, {9600, 0}};
    for (const auto& [baud, slower] : kCases) EXPECT_EQ(arduino::slower_baud(baud), slower) << baud;
}

}  // namespace
}  // namespace kelpor
