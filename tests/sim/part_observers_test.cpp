// What an AT89S51's or AT89S52's observers are told: every event reaches every observer, the
// decoded instruction after the pin change of its last rising edge, and the instruction log
// shows four-byte instructions and why each was ignored. On a stepped clock at 1 us a port
// access, so that every time is exact: an instruction begun at T runs at T + 126 and ends at
// T + 128.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "chip_rig.h"
#include "event_recorder.h"
#include "named_parts.h"
#include "sim/chip.h"
#include "sim/instruction_log.h"
#include "temp_dir.h"

namespace kelpor::test {
namespace {

using sim::ChipMemory;
using Part = const sim::PartModel*;

TEST(ChipObservers, EveryObserverIsToldOfTheInstructionAfterItsLastEdge) {
    FourByteChipRig rig({}, ChipMemory::blank(test::model("AT89S52")));
    EventRecorder first(true), second(true);
    rig.chip.subscribe(first);
    rig.chip.subscribe(second);
    rig.enable();  // RESET at 1, the enable from 10001
    EXPECT_EQ(first.seen, second.seen);
    // Bit 32: MOSI stays low (no change), SCK up with MISO showing bit 0 of 69h, the status
    // read, SCK down and MISO low after the instruction.
    const std::vector<std::string> last_bit{"10127 1001>1011", "10127 instruction AC 53 00 69",
                                            "10128 read 1011", "10129 1011>1000"};
    ASSERT_GE(first.seen.size(), last_bit.size());
    EXPECT_EQ(std::vector(first.seen.end() - 4, first.seen.end()), last_bit);
}

struct LogCase {
    const char* name;
    std::function<void(FourByteChipRig&)> drive;
    std::vector<std::string> lines;  // after the header
};

std::vector<std::string> lines_of(const std::string& text, bool header) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("#") == header) lines.push_back(line);
    return lines;
}

// The log of an AT89S52 that starts at time 0, as its file holds it.
std::string logged(const std::function<void(FourByteChipRig&)>& drive,
                   Part part = &test::model("AT89S52")) {
    TempDir dir;
    FourByteChipRig rig({}, ChipMemory::blank(*part));
    sim::InstructionLog log(dir.path("chip.log"), 0, rig.chip);
    rig.chip.subscribe(log);
    drive(rig);
    log.close();
    return dir.contents("chip.log");
}

TEST(InstructionLog, FourByteInstructionsAndWhyEachWasIgnored) {
    // A log line too long for the page is two literals, one string.
    // NOLINTBEGIN(bugprone-suspicious-missing-comma)
    const LogCase kCases[] = {
        {"a write and its data polling",
         [](FourByteChipRig& r) {
             r.enable();
             r.wire.write_code(0x1FFF, 0x42);
             r.wire.read_code(0x1FFF);
             r.wire.read_code(0x0011);
         },
         {"     10127  AC 53 00 69  programming enable           executed, answered 69h",
          "     10255  40 1F FF 42  write code 1FFFh = 42h       executed",
          "     10383  20 1F FF C2  read code 1FFFh              executed, answered C2h",
          "     10511  20 00 11 00  read code 0011h              ignored: a byte write cycle "
          "is running"}},
        {"signature, lock bits in and out of order",
         [](FourByteChipRig& r) {
             r.enable();
             r.wire.read_signature(0x100);
             r.wire.write_lock_bit(2);
             r.wire.write_lock_bit(1);
             r.wire.read_lock_bits();
             r.wire.write_code(0x0000, 0x00);
         },
         {"     10127  AC 53 00 69  programming enable           executed, answered 69h",
          "     10255  28 01 00 52  read signature 100h          executed, answered 52h",
          "     10383  AC E2 00 00  write lock bits LB2          ignored: the lock bits before "
          "it are not programmed",
          "     10511  AC E1 00 00  write lock bits LB1          executed",
          "     10639  24 00 00 04  read lock bits               executed, answered 04h",
          "     10767  40 00 00 00  write code 0000h = 00h       ignored: lock bit 1 is "
          "programmed"}},
        {"before programming enable, and unknown",
         [](FourByteChipRig& r) {
             r.wire.reset(true);
             r.wire.enable();
             r.wire.read_code(0x0000);
             r.clock.advance_us(10);
             r.wire.enable();
             r.wire.send(0x60, 0x00, 0x00);
         },
         {"       127  AC 53 00 00  programming enable           ignored: RESET high for less "
          "than 6 us",
          "       255  20 00 00 00  read code 0000h              ignored: not in programming "
          "mode",
          "       393  AC 53 00 69  programming enable           executed, answered 69h",
          "       521  60 00 00 00  unknown                      ignored: not an instruction "
          "of the chip"}},
        {"an erase and what comes while it runs",
         [](FourByteChipRig& r) {
             r.enable();
             r.wire.erase();
             r.wire.read_code(0x0000);
             r.wire.read_signature(0x000);
         },
         {"     10127  AC 53 00 69  programming enable           executed, answered 69h",
          "     10255  AC 80 00 00  chip erase                   executed",
          "     10383  20 00 00 00  read code 0000h              executed, answered 00h",
          "     10511  28 00 00 00  read signature 000h          ignored: a chip erase is "
          "running"}},
    };
    // NOLINTEND(bugprone-suspicious-missing-comma)
    for (const LogCase& c : kCases) EXPECT_EQ(lines_of(logged(c.drive), false), c.lines) << c.name;
}

// A page read is one line: its 258 bytes as the chip took and answered them, the page's first
// address, and that it answered the page.
TEST(InstructionLog, APageReadIsOneLineOfItsBytes) {
    const auto lines = lines_of(logged([](FourByteChipRig& r) {
                                    r.enable();
                                    r.wire.read_page(0x01);
                                }),
                                false);
    ASSERT_EQ(lines.size(), 2u);
    std::string bytes = "  30 01";
    for (int i = 0; i < 256; ++i) bytes += " FF";
    EXPECT_EQ(lines[1].substr(10),
              bytes + "  read code page 0100h         executed, answered the page");
}

TEST(InstructionLog, TheHeaderNamesTheFourBytePart) {
    for (const auto& [part, name] : {std::pair{&test::model("AT89S51"), "AT89S51"},
                                     std::pair{&test::model("AT89S52"), "AT89S52"}}) {
        const auto header = lines_of(logged([](FourByteChipRig&) {}, part), true);
        ASSERT_FALSE(header.empty());
        EXPECT_TRUE(header[0].starts_with(std::string("# KELPOR simulated ") + name + ":"))
            << header[0];
        std::string all;
        for (const std::string& line : header) all += line + "\n";
        EXPECT_NE(all.find("the four bytes"), std::string::npos) << all;
    }
}

}  // namespace
}  // namespace kelpor::test
