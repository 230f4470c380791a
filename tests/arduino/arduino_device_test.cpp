// The Arduino device against a stand-in for the ArduinoISP sketch (fake_sketch.h) on a
// pseudo-terminal: its device string, the STK500 commands it sends and in what order, UNIVERSAL
// commands on their way together and answered in order, a sketch that starts late, and each
// way a sketch can fail it (none answering, a lost byte, a hang-up, a signal), each with the
// reason it gives. The real sketch on a simulated Uno is the Arduino test (arduino_test.cpp).
#include "arduino/arduino_device.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "arduino/arduino_options.h"
#include "device/port_device.h"
#include "fake_sketch.h"
#include "images.h"
#include "named_parts.h"
#include "sim/chip_memory.h"
#include "sys/usage_error.h"

namespace kelpor {
namespace {

using namespace std::chrono_literals;
using Commands = std::vector<std::string>;

// Without baud=, each firmware at its own speed; with it, both at the one given.
TEST(ArduinoOptions, PortAndSpeed) {
    struct Case {
        std::string description, path;
        std::uint32_t firmware, sketch;
    };
    const Case kCases[] = {
        {"arduino:/dev/ttyACM0", "/dev/ttyACM0", 1000000, 19200},
        {"arduino:/dev/ttyUSB1,baud=115200", "/dev/ttyUSB1", 115200, 115200},
        {"arduino:uno,baud=250000", "uno", 250000, 250000},
        {"arduino:uno,baud=1200", "uno", 1200, 1200},
    };
    for (const Case& c : kCases) {
        const arduino::ArduinoOptions got = arduino::parse_arduino_description(c.description);
        EXPECT_EQ(got.path, c.path) << c.description;
        EXPECT_EQ(got.firmware_baud(), c.firmware) << c.description;
        EXPECT_EQ(got.sketch_baud(), c.sketch) << c.description;
    }
}

TEST(ArduinoOptions, AMalformedStringIsAUsageError) {
    const std::string kNone = "no serial port named (arduino:PATH[,baud=N])";
    const std::string kSpeeds =
        "a serial port takes 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, "
        "250000, 460800, 500000, 1000000";
    const std::pair<std::string, std::string> kCases[] = {
        {"arduino", kNone},
        {"arduino:", kNone},
        {"arduino,baud=9600", kNone},
        {"arduino:p,baud", "Arduino option \"baud\": expects a speed after \"=\""},
        {"arduino:p,baud=",
         "Arduino option \"baud=\": expected a speed in baud (a decimal number)"},
        {"arduino:p,baud=19k2",
         "Arduino option \"baud=19k2\": expected a speed in baud (a decimal number)"},
        {"arduino:p,baud=300", "Arduino option \"baud=300\": " + kSpeeds},
        {"arduino:p,baud=9600,baud=9600",
         "Arduino option \"baud=9600\": \"baud\" is given more than once"},
        {"arduino:p,dtr=0", "Arduino option \"dtr=0\": unknown option (baud=N)"},
        {"arduino:p,", "Arduino option \"\": unknown option (baud=N)"},
    };
    for (const auto& [description, reason] : kCases) {
        try {
            arduino::parse_arduino_description(description);
            ADD_FAILURE() << description << " was taken";
        } catch (const sys::UsageError& e) {
            EXPECT_EQ(e.what(), reason) << description;
        }
    }
}

TEST(ArduinoDevice, APortThatIsNoSerialPortIsRefusedAtOpen) {
    const std::pair<std::string, std::string> kCases[] = {
        {"/dev/null", "/dev/null is not a serial port"},
        {"/nonexistent/ttyACM9",
         "cannot open /nonexistent/ttyACM9: No such file or directory (is the Arduino plugged "
         "in? An Uno shows as /dev/ttyACM0, a clone often as /dev/ttyUSB0)"},
    };
    for (const auto& [path, reason] : kCases) {
        try {
            arduino::ArduinoDevice device({path, 19200});
            ADD_FAILURE() << path << " was opened";
        } catch (const device::DeviceError& e) {
            EXPECT_EQ(e.what(), reason);
        }
    }
}

// The sketch's GET_SYNC answer is 14 10; the one before it in the list may be early ones.
Commands without_early_syncs(Commands commands) {
    while (commands.size() > 1 && commands[0] == "0" && commands[1] == "0")
        commands.erase(commands.begin());
    return commands;
}

// The AT89S52 as the sketch's SET_DEVICE takes it.
constexpr ProgrammingSetup kAt89s52{.device_code = 0xE1, .flash_size = 8192};

Instruction four(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    return {.bytes = {b0, b1, b2, b3}, .length = 4};
}

class AgainstTheSketch : public ::testing::Test {
  protected:
    void start(const test::SketchFaults& faults = {},
               const sim::ChipMemory& memory = sim::ChipMemory::blank(test::model("AT89S52")),
               std::chrono::seconds limit = 2s) {
        uno.emplace(memory, faults);
        device.emplace(arduino::ArduinoOptions{uno->path(), 19200}, limit);
    }
    // The sketch's commands once the device has let the port go.
    Commands served() {
        device.reset();
        uno->stop();
        return without_early_syncs(uno->commands());
    }
    std::string failure_of(void (*call)(arduino::ArduinoDevice&)) {
        try {
            call(*device);
        } catch (const device::DeviceError& e) {
            return e.what();
        }
        return "none";
    }

    std::optional<test::FakeSketch> uno;
    std::optional<arduino::ArduinoDevice> device;
};

// Programming mode afresh (a run before may have left the sketch in it), each instruction as
// UNIVERSAL, LEAVE_PROGMODE at the end: RESET low.
TEST_F(AgainstTheSketch, EntersAfreshSendsEachInstructionAndLeaves) {
    start();
    device->raise_reset(kAt89s52);
    device->send(four(0xAC, 0x53, 0x00, 0x00));
    EXPECT_EQ(device->answer({}).byte, 0x69);
    device->send(four(0x28, 0x01, 0x00, 0x00));
    EXPECT_EQ(device->answer({}).byte, 0x52);
    device->release();
    EXPECT_EQ(served(), (Commands{"0", "B E1", "Q", "P", "V AC 53 00 00", "V 28 01 00 00", "Q"}));
    EXPECT_FALSE(uno->reset_high());
}

// As many reads as the device keeps on their way, sent before any answer is taken: their answers
// in order, and never more bytes waiting for the sketch than its receive buffer holds (63: the
// sketch cannot read while it serves a command).
TEST_F(AgainstTheSketch, AsManyOnTheirWayAsTheSketchHoldsAreAnsweredInOrder) {
    constexpr std::size_t kSketchBuffer = 63, kUniversalBytes = 6;
    sim::ChipMemory memory = sim::ChipMemory::blank(test::model("AT89S52"));
    const auto image = test::pattern(64);
    std::copy(image.begin(), image.end(), memory.code.begin());
    start({}, memory);
    device->raise_reset(kAt89s52);
    const std::size_t depth = device->capabilities().depth;
    ASSERT_GT(depth, 1u) << "more than one on its way";
    ASSERT_LE(depth * kUniversalBytes, kSketchBuffer);
    for (std::size_t round = 0; round < 2; ++round) {
        for (std::size_t a = 0; a < depth; ++a)
            device->send(four(0x20, 0x00, static_cast<std::uint8_t>(round * depth + a), 0x00));
        for (std::size_t a = 0; a < depth; ++a)
            EXPECT_EQ(device->answer({}).byte, image[round * depth + a]);
    }
    device->release();
    served();
    EXPECT_LE(uno->most_waiting(), kSketchBuffer);
}

// A sketch still flashing its LEDs keeps the GET_SYNCs that came meanwhile and answers them all
// at once: the device waits for a quiet line before each, and goes on in step.
TEST_F(AgainstTheSketch, ASketchThatStartsLateIsWaitedFor) {
    start({.starts_after = 700ms});
    device->raise_reset(kAt89s52);
    device->send(four(0xAC, 0x53, 0x00, 0x00));
    EXPECT_EQ(device->answer({}).byte, 0x69);
    device->release();
    EXPECT_EQ(served(), (Commands{"0", "B E1", "Q", "P", "V AC 53 00 00", "Q"}));
    EXPECT_GT(uno->commands().size(), 6u) << "GET_SYNCs sent while the sketch was starting";
}

// A sketch that answers every command 300 ms late (a slow bridge, a busy board) is waited for,
// within the answer limit (the program's 10 s): the GET_SYNCs' late answers are dropped before
// SET_DEVICE, and every answer is its own command's.
TEST_F(AgainstTheSketch, ASketchThatAnswersLateIsWaitedFor) {
    start({.answers_late = 300ms}, sim::ChipMemory::blank(test::model("AT89S52")),
          arduino::kAnswerLimit);
    device->raise_reset(kAt89s52);
    device->send(four(0xAC, 0x53, 0x00, 0x00));
    device->send(four(0x28, 0x01, 0x00, 0x00));
    EXPECT_EQ(device->answer({}).byte, 0x69);
    EXPECT_EQ(device->answer({}).byte, 0x52);
    device->hold(1000);
    device->release();
    EXPECT_EQ(served(),
              (Commands{"0", "B E1", "Q", "P", "V AC 53 00 00", "V 28 01 00 00", "0", "Q"}));
}

// Every answer ends with OK (10h); one that ends otherwise is out of step, whatever came before.
TEST_F(AgainstTheSketch, AnAnswerThatDoesNotEndWithOkIsOutOfStep) {
    const std::pair<int, std::string> kCases[] = {
        {2, "the ArduinoISP sketch answered SET_DEVICE with 14h 11h instead of 14h 10h"},
        {5, "the ArduinoISP sketch answered UNIVERSAL with 14h 69h 11h instead of 14h .. 10h"},
    };
    for (const auto& [answer, failure] : kCases) {
        start({.ends_without_ok = answer});
        EXPECT_EQ(failure_of([](arduino::ArduinoDevice& d) {
                      d.raise_reset(kAt89s52);
                      d.send(four(0xAC, 0x53, 0x00, 0x00));
                      d.answer({});
                  }),
                  failure);
        served();
    }
}

// A wait with RESET held is kept only where the sketch is still there at its end: one that went
// away meanwhile (unplugged) let RESET fall, and the wait fails as the port does.
TEST_F(AgainstTheSketch, AWaitIsKeptOnlyWhereTheSketchIsStillThere) {
    start();
    device->raise_reset(kAt89s52);
    device->hold(1000);
    device->release();
    EXPECT_EQ(served(), (Commands{"0", "B E1", "Q", "P", "0", "Q"}));
    start();
    device->raise_reset(kAt89s52);
    uno->go_away();
    EXPECT_NE(failure_of([](arduino::ArduinoDevice& d) { d.hold(1000); }), "none");
}

// A run that ends without LEAVE_PROGMODE (a failure, a signal) lets RESET go when the device is
// put away.
TEST_F(AgainstTheSketch, FinishLeavesProgrammingModeWhereTheRunDidNot) {
    start();
    device->raise_reset(kAt89s52);
    device->send(four(0x20, 0x00, 0x00, 0x00));
    device->send(four(0x20, 0x00, 0x01, 0x00));
    device->finish();
    EXPECT_EQ(served(), (Commands{"0", "B E1", "Q", "P", "V 20 00 00 00", "V 20 00 01 00", "Q"}));
    EXPECT_FALSE(uno->reset_high());
}

// A port that one run has is refused to a second, before anything is sent or set on it (whether
// TIOCEXCL stops its open or, for root, the lock): the first goes on alone, and the port is free
// again once it has gone.
TEST_F(AgainstTheSketch, ASecondRunOnThePortIsRefused) {
    start();
    const auto second = [&] { arduino::ArduinoDevice other({uno->path(), 19200}, 2s); };
    try {
        second();
        ADD_FAILURE() << "a second run opened the port";
    } catch (const device::DeviceError& e) {
        EXPECT_EQ(e.what(), uno->path() + " is in use by another program");
    }
    device->raise_reset(kAt89s52);
    device->send(four(0xAC, 0x53, 0x00, 0x00));
    EXPECT_EQ(device->answer({}).byte, 0x69);
    device->release();
    device.reset();
    EXPECT_NO_THROW(second());
    EXPECT_EQ(served(), (Commands{"0", "B E1", "Q", "P", "V AC 53 00 00", "Q"}));
}

TEST_F(AgainstTheSketch, NoSketchAnsweringSaysWhatToCheck) {
    start({.silent = true});
    EXPECT_EQ(failure_of([](arduino::ArduinoDevice& d) { d.raise_reset(kAt89s52); }),
              "no ArduinoISP sketch answered on " + uno->path() +
                  " within 2 s: check that the Arduino runs the sketch (File, Examples, "
                  "11.ArduinoISP), that its BAUDRATE is 19200 (baud=N for another), that " +
                  uno->path() + " is its port, and that you are in the dialout group");
}

// A byte of the first UNIVERSAL lost on the line: the sketch takes the next command's first
// byte for its CRC_EOP and answers NOSYNC.
TEST_F(AgainstTheSketch, ALostByteIsAnAnswerOutOfStep) {
    start({.lose_byte = 2 + 22 + 2 + 2 + 3});
    device->raise_reset(kAt89s52);
    device->send(four(0x20, 0x00, 0x00, 0x00));
    device->send(four(0x20, 0x00, 0x01, 0x00));
    EXPECT_EQ(failure_of([](arduino::ArduinoDevice& d) { d.answer({}); }),
              "the ArduinoISP sketch answered UNIVERSAL with 15h instead of 14h .. 10h");
}

// The port goes away once two UNIVERSAL commands are answered, and the next answer taken fails;
// where the port went before the third command was sent (the sketch may serve the first two
// while the test is slow to send it), its write fails first. What was on its way when the port
// went may be lost with it.
TEST_F(AgainstTheSketch, APortThatGoesAwayFailsTheNextAnswer) {
    start({.hang_up_after = 2});
    device->raise_reset(kAt89s52);
    const std::string failure = failure_of([](arduino::ArduinoDevice& d) {
        for (int i = 0; i < 3; ++i) d.send(four(0x20, 0x00, 0x00, 0x00));
        for (int i = 0; i < 3; ++i) d.answer({});
    });
    EXPECT_TRUE(failure == "writing to " + uno->path() + ": Input/output error" ||
                failure == "reading from " + uno->path() + ": Input/output error" ||
                failure == uno->path() + " hung up (the Arduino unplugged?)")
        << failure;
}

struct EndCase {
    const char* what = nullptr;
    test::SketchFaults faults;
    void (*run)(arduino::ArduinoDevice& device) = nullptr;
};

// However a run ends, the port is left with the modes and speed it was found with (a terminal
// named by mistake keeps its echo), although the run had it raw at its own speed.
TEST(SerialPort, IsLeftAsItWasFoundHoweverTheRunEnds) {
    const EndCase kEnds[] = {
        {"a run that leaves programming mode",
         {},
         [](arduino::ArduinoDevice& d) {
             d.raise_reset(kAt89s52);
             d.send(four(0xAC, 0x53, 0x00, 0x00));
             d.answer({});
             d.release();
         }},
        {"a run whose answer comes out of step",
         {.lose_byte = 2 + 22 + 2 + 2 + 3},
         [](arduino::ArduinoDevice& d) {
             d.raise_reset(kAt89s52);
             d.send(four(0x20, 0x00, 0x00, 0x00));
             d.send(four(0x20, 0x00, 0x01, 0x00));
             d.answer({});
         }},
        {"a run put away in programming mode",
         {},
         [](arduino::ArduinoDevice& d) {
             d.raise_reset(kAt89s52);
             d.send(four(0x20, 0x00, 0x00, 0x00));
             d.finish();
         }},
        {"a run that never drove the chip", {}, [](arduino::ArduinoDevice&) {}},
    };
    for (const EndCase& c : kEnds) {
        test::FakeSketch uno(sim::ChipMemory::blank(test::model("AT89S52")), c.faults);
        const termios found = test::shell_settings(uno.settings());
        uno.set_settings(found);
        {
            arduino::ArduinoDevice device({uno.path(), 19200}, 2s);
            EXPECT_FALSE(test::same_settings(uno.settings(), found))
                << c.what << ": not the run's own";
            try {
                c.run(device);
            } catch (const device::DeviceError&) {
                // The run's failure; the port is given back all the same.
            }
        }
        EXPECT_TRUE(test::same_settings(uno.settings(), found)) << c.what;
    }
}

void on_signal(int) {}

// A signal that cuts a wait short ends it at once, for the host to end the run.
TEST_F(AgainstTheSketch, ASignalEndsTheWaitForTheSketch) {
    struct sigaction handler {};
    handler.sa_handler = on_signal;  // no SA_RESTART, as the host's
    struct sigaction old {};
    ASSERT_EQ(::sigaction(SIGUSR1, &handler, &old), 0);
    start({.silent = true});
    const pthread_t waiting = ::pthread_self();
    std::thread signaller([waiting] {
        std::this_thread::sleep_for(300ms);
        ::pthread_kill(waiting, SIGUSR1);
    });
    EXPECT_THROW(device->raise_reset(kAt89s52), device::Interrupted);
    signaller.join();
    ::sigaction(SIGUSR1, &old, nullptr);
}

}  // namespace
}  // namespace kelpor
