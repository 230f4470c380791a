// What the simulated chip tells its observers: every pin change and status read with its time
// (the hook the trace and the phase meter hang on), and the instruction log's lines.
// On a stepped clock at 1 us a port access, so that every time is exact.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "chip_rig.h"
#include "device/port_device.h"
#include "event_recorder.h"
#include "sim/chip.h"
#include "sim/instruction_log.h"
#include "temp_dir.h"

namespace kelpor::test {
namespace {

using sim::ChipConfig;
using sim::ChipMemory;

TEST(PinHook, EveryChangeAtItsTimeAndEveryStatusRead) {
    ChipRig rig;
    EventRecorder first, second;
    rig.chip.subscribe(first);
    rig.chip.subscribe(second);
    rig.chip.write_data(0x00);  // t=1: nothing changes
    rig.wire.reset(true);       // t=2: RESET
    rig.chip.write_data(0x1F);  // t=3: bits the cable does not use
    rig.wire.shift(1, 1);       // t=4..7: MOSI, SCK up, a status read, SCK down
    rig.chip.write_data(0x00);  // t=8: RESET and MOSI at once
    const std::vector<std::string> expected{"2 0000>1000", "4 1000>1100", "5 1100>1110",
                                            "6 read 1110", "7 1110>1100", "8 1100>0000"};
    EXPECT_EQ(first.seen, expected);
    EXPECT_EQ(second.seen, expected);
}

// A read's answer comes out on MISO with the falling edges: each MISO change is in the same
// change as an SCK fall, and the levels MISO takes spell the answer.
TEST(PinHook, MisoChangesWithTheFallingEdge) {
    ChipMemory memory = ChipMemory::blank();
    memory.code[0x0123] = 0xA5;
    ChipRig rig({}, memory);
    rig.enable();
    struct MisoWatch final : sim::PinObserver {
        void pins_changed(const sim::PinChange& c) override {
            const bool fell = c.before.sck && !c.after.sck;
            if (c.after.miso != c.before.miso) {
                EXPECT_TRUE(fell) << c.time_ns;
            }
            if (fell) falls.push_back(c.after.miso);
        }
        std::vector<bool> falls;  // MISO after each falling edge
    } watch;
    rig.chip.subscribe(watch);
    EXPECT_EQ(rig.wire.read_code(0x0123), 0xA5);
    ASSERT_EQ(watch.falls.size(), 24u);
    std::uint8_t shown = 0;  // MISO after falls 16..23 holds bits 7..0; fall 24 ends the read
    for (std::size_t i = 15; i < 23; ++i)
        shown = static_cast<std::uint8_t>(shown << 1 | (watch.falls[i] ? 1 : 0));
    EXPECT_EQ(shown, 0xA5);
}

TEST(PinHook, NoChipStillShowsTheLinesItIsDriven) {
    ChipConfig config;
    config.nochip = true;
    ChipRig rig(config);
    EventRecorder recorder;
    rig.chip.subscribe(recorder);
    rig.wire.reset(true);
    rig.wire.shift(0, 1);
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"1 0001>1001", "3 1001>1011", "4 read 1011",
                                                       "5 1011>1001"}));
}

struct LogCase {
    const char* name;
    std::function<void(ChipRig&)> drive;
    std::vector<std::string> lines;  // after the header
};

// The log of a chip that starts at time 0, as its file holds it.
std::vector<std::string> logged(const std::function<void(ChipRig&)>& drive) {
    TempDir dir;
    ChipRig rig;
    sim::InstructionLog log(dir.path("chip.log"), 0, rig.chip);
    rig.chip.subscribe(log);
    drive(rig);
    log.close();
    std::vector<std::string> lines;
    std::istringstream text(dir.contents("chip.log"));
    for (std::string line; std::getline(text, line);)
        if (!line.starts_with("#")) lines.push_back(line);
    return lines;
}

TEST(InstructionLog, OneLineForEachInstructionWithItsOutcome) {
    // A log line too long for the page is two literals, one string.
    // NOLINTBEGIN(bugprone-suspicious-missing-comma)
    const LogCase kCases[] = {
        {"an executed write",
         [](ChipRig& r) {
             r.enable();
             r.wire.write_code(0x0010, 0x42);
         },
         {"     10095  AC 53 00  programming enable           executed",
          "     10191  02 10 42  write code 0010h = 42h       executed"}},
        {"instructions during a write cycle",
         [](ChipRig& r) {
             r.enable();
             r.wire.write_code(0x1FFF, 0x42);
             r.wire.write_code(0x0011, 0x43);
             r.wire.read_code(0x0011);
             r.wire.read_code(0x1FFF);
             r.wire.send(0xAC, 0x04);
         },
         {"     10095  AC 53 00  programming enable           executed",
          "     10191  FA FF 42  write code 1FFFh = 42h       executed",
          "     10287  02 11 43  write code 0011h = 43h       ignored: a byte write cycle is "
          "running",
          "     10383  01 11 00  read code 0011h              ignored: a byte write cycle is "
          "running",
          "     10479  F9 FF C2  read code 1FFFh              executed, answered C2h",
          "     10575  AC 04 00  chip erase                   ignored: a byte write cycle is "
          "running"}},
        {"a write under LB1",
         [](ChipRig& r) {
             r.enable();
             r.wire.send(0xAC, 0x67);
             r.wire.write_code(0x0010, 0x42);
             r.wire.write_data(0x0010, 0x42);
         },
         {"     10095  AC 53 00  programming enable           executed",
          "     10191  AC 67 00  write lock bits LB1          executed",
          "     10287  02 10 42  write code 0010h = 42h       ignored: lock bit 1 is programmed",
          "     10383  06 10 42  write data 0010h = 42h       executed"}},
        {"instructions before programming enable",
         [](ChipRig& r) {
             r.wire.reset(true);
             r.wire.enable();
             r.clock.advance_us(10000);
             r.wire.write_code(0x0010, 0x42);
             r.wire.read_data(0x0010);
             r.wire.send(0xAC, 0x55);
         },
         {"        95  AC 53 00  programming enable           ignored: RESET high for less "
          "than 10000 us",
          "     10191  02 10 42  write code 0010h = 42h       ignored: not in programming mode",
          "     10287  05 10 00  read data 0010h              ignored: not in programming mode",
          "     10383  AC 55 00  unknown                      ignored: not an instruction of the "
          "chip"}},
        {"an erase and what comes while it runs",
         [](ChipRig& r) {
             r.enable();
             r.wire.send(0xAC, 0x04);
             r.wire.send(0xAC, 0x07);
             r.wire.read_data(0x0000);
         },
         {"     10095  AC 53 00  programming enable           executed",
          "     10191  AC 04 00  chip erase                   executed",
          "     10287  AC 07 00  write lock bits LB1 LB2 LB3  ignored: a chip erase is running",
          "     10383  05 00 00  read data 0000h              executed, answered 00h"}},
    };
    // NOLINTEND(bugprone-suspicious-missing-comma)
    for (const LogCase& c : kCases) EXPECT_EQ(logged(c.drive), c.lines) << c.name;
}

TEST(InstructionLog, UncreatableFileNamesItself) {
    TempDir dir;
    ChipRig rig;
    const std::string path = dir.path("missing/chip.log");
    try {
        sim::InstructionLog log(path, 0, rig.chip);
        ADD_FAILURE() << "created";
    } catch (const device::DeviceError& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace kelpor::test
