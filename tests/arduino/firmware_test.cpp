// KELPOR's own firmware (firmware/), built from the tree, on the Uno bench in front of the
// simulated AT89S51, AT89S52 and AT89S8252, driven through the host's side of the protocol
// (arduino/firmware_session.h, the one kelpor's Arduino device speaks through): each kind of
// request against each part, with what the chip answered, its state file and its instruction log
// afterwards; every SCK phase at least what was asked (the bench reports the shortest of each
// kind); frames that fail their check, come out of order or are lost on a line that corrupts them;
// a reset and a new HELLO mid-stream; each baud rate. The instructions are written here from the
// chips' data sheets. The figures test prints what the session reaches and asserts nothing of time.
//
// Without simavr or avr-gcc every test skips with the reason; where KELPOR_ARDUINO_REQUIRED is
// set (CI) it fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "arduino/firmware_session.h"
#include "arduino/serial_line.h"
#include "case_names.h"
#include "device/port_device.h"
#include "images.h"
#include "named_parts.h"
#include "sim/chip_memory.h"
#include "sim/state_file.h"
#include "temp_dir.h"
#include "uno_bench_process.h"

namespace kelpor {
namespace {

using namespace std::chrono_literals;
namespace firmware = arduino::firmware;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kUnoHz = 16000000;
constexpr std::uint8_t kReadBacks = 79;

struct PartCase {
    const char* name;
    const char* option;  // part=
    std::uint8_t frame;  // instruction bytes
    std::uint16_t code_size;
    std::uint16_t data_size;
    std::uint32_t phase_ns;  // the least SCK phase at 12 MHz, and a tenth more
    std::uint32_t write_us;  // a byte write's cycle at 12 MHz
    std::uint32_t erase_us;
    bool pages;
};

void PrintTo(const PartCase& part, std::ostream* os) { *os << part.name; }

// AT89S51/52: 8 clocks a phase, a write of 64 clocks and 400 us, a 500 ms erase; AT89S8252: 24
// clocks, 2.5 ms, 16 ms.
const PartCase kParts[] = {
    {"AT89S51", "at89s51", 4, 4096, 0, 734, 406, 500000, true},
    {"AT89S52", "at89s52", 4, 8192, 0, 734, 406, 500000, true},
    {"AT89S8252", "at89s8252", 3, 8192, 2048, 2200, 2500, 16000, false},
};
const PartCase& kAt89s52 = kParts[1];
const PartCase& kAt89s8252 = kParts[2];

std::uint8_t high(std::uint16_t address) { return static_cast<std::uint8_t>(address >> 8); }
std::uint8_t low(std::uint16_t address) { return static_cast<std::uint8_t>(address); }

// The data sheets' instructions: the AT89S51/52's four bytes, the answer in the fourth; the
// AT89S8252's three, its address's high bits in the first byte's bits 7..3.
Instruction enable(const PartCase& part) {
    if (part.frame == 4) return {{0xAC, 0x53, 0x00, 0x00}, 4, 0x08, 0};
    return {{0xAC, 0x53, 0x00, 0x00}, 3, 0x00, 0};
}
Instruction read_code(const PartCase& part, std::uint16_t address) {
    if (part.frame == 4) return {{0x20, high(address), low(address), 0}, 4, 0x08, 0};
    return {{static_cast<std::uint8_t>(high(address) << 3 | 0x01), low(address), 0, 0}, 3, 0x04, 0};
}
Instruction read_data(std::uint16_t address) {
    return {{static_cast<std::uint8_t>(high(address) << 3 | 0x05), low(address), 0, 0}, 3, 0x04, 0};
}
Instruction write_code(const PartCase& part, std::uint16_t address, std::uint8_t value) {
    if (part.frame == 4) return {{0x40, high(address), low(address), value}, 4, 0, 0};
    return {
        {static_cast<std::uint8_t>(high(address) << 3 | 0x02), low(address), value, 0}, 3, 0, 0};
}
Instruction chip_erase(const PartCase& part) {
    if (part.frame == 4) return {{0xAC, 0x80, 0x00, 0x00}, 4, 0, 0};
    return {{0xAC, 0x04, 0x00, 0x00}, 3, 0, 0};
}
Instruction read_signature(std::uint16_t address) {
    return {{0x28, high(address), low(address), 0}, 4, 0x08, 0};
}
Instruction read_page(std::uint8_t page) { return {{0x30, page, 0, 0}, 2, 0, 256}; }

CheckedWrite checked_write(const PartCase& part, std::uint16_t address, std::uint8_t value,
                           std::uint16_t first_read_back_us) {
    return {write_code(part, address, value), read_code(part, address), value, kReadBacks,
            first_read_back_us * 1000U};
}

firmware::Setup setup_of(const PartCase& part) {
    const std::uint16_t phase = firmware::cycles_of(part.phase_ns, kUnoHz);
    return {true, 20000, phase, phase, phase};
}

// How many times a traced signal went high, its first level included.
int rises_of(const std::vector<std::pair<std::uint64_t, bool>>& changes) {
    return static_cast<int>(std::count_if(changes.begin(), changes.end(),
                                          [](const auto& change) { return change.second; }));
}

// How many times the log shows a write of code address `address` executed.
int writes_executed(const std::string& log, std::uint16_t address) {
    char what[32];
    std::snprintf(what, sizeof what, "write code %04Xh", address);
    int count = 0;
    std::istringstream lines(log);
    for (std::string l; std::getline(lines, l);)
        if (l.find(what) != std::string::npos && l.find("executed") != std::string::npos) ++count;
    return count;
}

class FirmwareBench : public test::FirmwareBenchTest {
  protected:
    std::string chip() const { return dir.path("c.sim"); }
    std::string log() const { return dir.path("c.log"); }
    std::string trace() const { return dir.path("t.vcd"); }

    // The bench on the chip file, the session on its port. `more` adds sim options.
    void start(const PartCase& on, const std::string& more = "",
               const std::vector<std::string>& bench_options = {}) {
        part = on;
        bench.emplace("sim:" + chip() + ",part=" + part.option + ",log=" + log() + more,
                      bench_options, test::Firmware::kelpor);
        ASSERT_FALSE(bench->port().empty());
        connect();
    }
    // The session on the bench's port, a new one.
    void connect() {
        line.emplace(bench->port(), firmware::kBootBaud);
        uno.emplace(*line);
        uno->hello(5s);
    }
    void disconnect() {
        uno.reset();
        line.reset();
    }
    // RESET raised at the part's phases, and its programming enable: every instruction has
    // an answer, the AT89S8252's enable none of its own (00h).
    void enter(std::optional<firmware::Setup> setup = std::nullopt) {
        uno->raise(setup.value_or(setup_of(part)));
        uno->send(enable(part));
        EXPECT_EQ(uno->answer().byte, part.frame == 4 ? 0x69 : 0x00) << "the enable's answer";
    }
    std::uint8_t read(std::uint16_t address) {
        uno->send(read_code(part, address));
        return uno->answer().byte;
    }
    // The whole code memory: by page where the part reads pages, else a byte at a time, every
    // read sent ahead of its answer.
    Bytes read_code_memory() {
        Bytes code;
        if (part.pages) {
            for (unsigned page = 0; page < part.code_size / 256U; ++page)
                uno->send(read_page(static_cast<std::uint8_t>(page)));
            for (unsigned page = 0; page < part.code_size / 256U; ++page) {
                const auto answer = uno->answer();
                code.insert(code.end(), answer.page.begin(), answer.page.end());
            }
            return code;
        }
        for (unsigned at = 0; at < part.code_size; ++at)
            uno->send(read_code(part, static_cast<std::uint16_t>(at)));
        for (unsigned at = 0; at < part.code_size; ++at) code.push_back(uno->answer().byte);
        return code;
    }
    // The session gone, the bench stopped: the chip file, the log and the trace written. What
    // the bench said on stderr.
    std::string finish() {
        disconnect();
        const test::ProcessResult ended = bench->stop();
        bench.reset();
        EXPECT_EQ(ended.exit_code, 0) << ended.err;
        std::cout << ended.err;
        return ended.err;
    }
    // A bench left running by a test that ended early: stopped, and what it said shown.
    void TearDown() override {
        if (!bench) return;
        disconnect();
        std::cout << bench->stop().err;
    }
    void put_chip(const sim::ChipMemory& memory) const { sim::save_state_file(chip(), memory); }
    sim::ChipMemory chip_in_file() const { return sim::load_state_file(chip()); }
    sim::ChipMemory patterned() const {
        sim::ChipMemory memory = sim::ChipMemory::blank(test::model(part.name));
        const auto code = test::pattern(memory.code.size(), 37);
        std::copy(code.begin(), code.end(), memory.code.begin());
        const auto data = test::pattern(memory.data.size(), 11);
        std::copy(data.begin(), data.end(), memory.data.begin());
        return memory;
    }

    PartCase part = kAt89s52;
    test::TempDir dir;
    std::optional<test::UnoBench> bench;
    std::optional<arduino::SerialLine> line;
    std::optional<arduino::FirmwareSession> uno;
};

class FirmwareParts : public FirmwareBench, public ::testing::WithParamInterface<PartCase> {};

TEST_F(FirmwareBench, IdentifiesItselfAndItsBuffers) {
    ASSERT_NO_FATAL_FAILURE(start(kAt89s52));
    const firmware::Identity& id = uno->identity();
    EXPECT_EQ(id.name, "KELPOR");
    EXPECT_EQ(id.major, 1);
    EXPECT_EQ(id.minor, 0);
    EXPECT_EQ(id.clock_hz, kUnoHz);
    EXPECT_EQ(id.rx_buffer, 512);
    EXPECT_EQ(id.tx_buffer, 1024);
    EXPECT_EQ(id.max_request, 255);
    EXPECT_EQ(id.max_answer, 600);
    // A second HELLO is a new session at once.
    EXPECT_EQ(uno->hello(1s).name, "KELPOR");
    finish();
}

// The enable, then reads as the chip answers them: the AT89S51/52's signature, the
// AT89S8252's code and data bytes of a patterned chip.
TEST_P(FirmwareParts, ReadsAnswerAsTheChipDoes) {
    part = GetParam();
    put_chip(patterned());
    ASSERT_NO_FATAL_FAILURE(start(part));
    enter();
    if (part.frame == 4) {
        const std::uint8_t signature[] = {
            0x1E, part.code_size == 4096 ? std::uint8_t{0x51} : std::uint8_t{0x52}, 0x06};
        for (unsigned at = 0; at < 3; ++at)
            uno->send(read_signature(static_cast<std::uint16_t>(at << 8)));
        for (const std::uint8_t expected : signature) EXPECT_EQ(uno->answer().byte, expected);
    } else {
        uno->send(read_data(0x07FF));
        EXPECT_EQ(uno->answer().byte, patterned().data[0x07FF]);
    }
    for (const unsigned at : {0x0000U, 0x0123U, part.code_size - 1U})
        EXPECT_EQ(read(static_cast<std::uint16_t>(at)), patterned().code[at]) << at;
    uno->release();
    finish();
}

// An instruction sent as raw bytes of one and two: the chip takes them as one, and the byte
// clocked in last answers.
TEST_P(FirmwareParts, RawBytesMakeUpAnInstruction) {
    part = GetParam();
    put_chip(patterned());
    ASSERT_NO_FATAL_FAILURE(start(part));
    enter();
    constexpr std::uint16_t kAt = 0x0345;
    const Instruction whole = read_code(part, kAt);
    uno->send(Instruction{{whole.bytes[0]}, 1, 0, 0});
    if (part.frame == 4) {
        uno->send(Instruction{{whole.bytes[1], whole.bytes[2]}, 2, 0, 0});
        uno->send(Instruction{{0x00}, 1, 0x01, 0});
        uno->answer();
    } else {
        uno->send(Instruction{{whole.bytes[1], 0x00}, 2, 0x02, 0});
    }
    EXPECT_EQ(uno->answer().byte, 0x00) << "a byte sent answers nothing";
    EXPECT_EQ(uno->answer().byte, patterned().code[kAt]);
    uno->release();
    finish();
}

// The whole flash of a patterned chip: the AT89S51/52 a page at a time (the answer's 256 bytes
// each), the AT89S8252 a byte at a time, with its data memory.
TEST_P(FirmwareParts, ReadsTheWholeMemory) {
    part = GetParam();
    put_chip(patterned());
    ASSERT_NO_FATAL_FAILURE(start(part));
    enter();
    EXPECT_EQ(read_code_memory(), patterned().code);
    if (!part.pages) {
        Bytes data;
        for (unsigned at = 0; at < part.data_size; ++at)
            uno->send(read_data(static_cast<std::uint16_t>(at)));
        for (unsigned at = 0; at < part.data_size; ++at) data.push_back(uno->answer().byte);
        EXPECT_EQ(data, patterned().data);
    }
    uno->release();
    finish();
}

// Checked writes, the first read-back's answer at the end of the write's cycle: each matched
// at its first read-back. A byte that does not take its write (stuck) fails after every
// read-back; every checked write after it is skipped, unwritten, while an instruction still
// runs; after a release they are taken again. Without the wait, read-backs poll the cycle.
TEST_P(FirmwareParts, ChecksEachWriteAndSkipsAfterOneFails) {
    part = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(part, ",stuck=0101"));
    const auto us = static_cast<std::uint16_t>(part.write_us);
    enter();
    uno->send(checked_write(part, 0x0100, 0x5A, us));
    uno->send(checked_write(part, 0x0101, 0xA5, us));
    uno->send(checked_write(part, 0x0102, 0x3C, us));
    uno->send(read_code(part, 0x0100));
    uno->send(checked_write(part, 0x0103, 0xC3, us));
    const firmware::ItemAnswer first = uno->answer(), stuck = uno->answer(), after = uno->answer();
    EXPECT_TRUE(first.matched);
    EXPECT_EQ(first.tries, 1);
    EXPECT_FALSE(stuck.matched);
    EXPECT_FALSE(stuck.skipped);
    EXPECT_EQ(stuck.tries, 63) << "79 read-backs, shown as 63";
    EXPECT_EQ(stuck.byte, 0xFF);
    EXPECT_TRUE(after.skipped);
    EXPECT_EQ(uno->answer().byte, 0x5A) << "an instruction after the failure";
    EXPECT_TRUE(uno->answer().skipped);
    uno->release();
    enter();
    uno->send(checked_write(part, 0x0102, 0x3C, us));
    uno->send(checked_write(part, 0x0104, 0x96, 0));
    EXPECT_TRUE(uno->answer().matched) << "after the release";
    const firmware::ItemAnswer polled = uno->answer();
    EXPECT_TRUE(polled.matched);
    EXPECT_GT(polled.tries, 1) << "read back at once, during the cycle";
    uno->release();
    finish();
    const sim::ChipMemory memory = chip_in_file();
    EXPECT_EQ(memory.code[0x0100], 0x5A);
    EXPECT_EQ(memory.code[0x0101], 0xFF);
    EXPECT_EQ(memory.code[0x0102], 0x3C);
    EXPECT_EQ(memory.code[0x0103], 0xFF);
    EXPECT_EQ(memory.code[0x0104], 0x96);
    const std::string instructions = dir.contents("c.log");
    EXPECT_EQ(writes_executed(instructions, 0x0102), 1) << "written once, after the release";
    EXPECT_EQ(writes_executed(instructions, 0x0103), 0);
}

// A chip erase reads 00h while it runs; a hold of its time keeps RESET high through it, after
// which the chip reads FFh.
TEST_P(FirmwareParts, HoldKeepsResetHighThroughAnErase) {
    part = GetParam();
    put_chip(patterned());
    ASSERT_NO_FATAL_FAILURE(start(part));
    enter();
    uno->send(chip_erase(part));
    uno->send(read_code(part, 0x0001));
    uno->hold(part.erase_us);
    uno->send(read_code(part, 0x0001));
    uno->answer();
    EXPECT_EQ(uno->answer().byte, 0x00) << "the erase is not running";
    EXPECT_EQ(uno->answer().byte, 0xFF) << "the hold ended before the erase";
    uno->release();
    finish();
    EXPECT_EQ(chip_in_file().code, Bytes(part.code_size, 0xFF));
}

// RELEASE drives RESET to its inactive level and lets every line go: SCK and MOSI float (high,
// by the target's pull-ups) and RESET stays low, and the next RAISE takes the chip again.
TEST_P(FirmwareParts, ReleaseLetsEveryLineGo) {
    part = GetParam();
    bench.emplace("sim:" + chip() + ",part=" + part.option + ",vcd=" + trace(),
                  std::vector<std::string>{}, test::Firmware::kelpor);
    ASSERT_FALSE(bench->port().empty());
    connect();
    enter();
    uno->release();
    enter();
    uno->release();
    finish();
    const auto reset = test::trace_changes(trace(), "RESET");
    const int rises = rises_of(reset);
    EXPECT_EQ(rises, 2);
    ASSERT_FALSE(reset.empty());
    EXPECT_FALSE(reset.back().second);
    EXPECT_TRUE(test::trace_changes(trace(), "SCK").back().second) << "SCK let go";
    EXPECT_TRUE(test::trace_changes(trace(), "MOSI").back().second) << "MOSI let go";
}

INSTANTIATE_TEST_SUITE_P(Parts, FirmwareParts, ::testing::ValuesIn(kParts), test::CaseName{});

struct PhaseCase {
    const char* name;
    const PartCase* part;
    std::uint16_t low, high_send, high_receive;  // cycles
};

void PrintTo(const PhaseCase& c, std::ostream* os) { *os << c.name; }

// Phases of the bit loops (from the fewest cycles they make on), uneven ones, and ones longer
// than the loops time, which the firmware times on its clock.
const PhaseCase kPhaseCases[] = {
    {"AT89S52_least", &kAt89s52, 12, 12, 12},     {"AT89S52_uneven", &kAt89s52, 11, 17, 14},
    {"AT89S52_long", &kAt89s52, 90, 70, 121},     {"AT89S52_clocked", &kAt89s52, 900, 800, 1000},
    {"AT89S8252_least", &kAt89s8252, 36, 36, 36}, {"AT89S8252_uneven", &kAt89s8252, 33, 40, 37},
};

class FirmwarePhases : public FirmwareBench, public ::testing::WithParamInterface<PhaseCase> {};

// Bytes sent and received, a page, a checked write: every phase the chip saw with RESET high
// lasted at least what was asked, each kind apart, and none was under the part's minimum (the
// bench reports those, which fails the test).
TEST_P(FirmwarePhases, EveryPhaseLastsAtLeastWhatWasAsked) {
    const PhaseCase& c = GetParam();
    part = *c.part;
    put_chip(patterned());
    ASSERT_NO_FATAL_FAILURE(start(part));
    enter(firmware::Setup{true, 20000, c.low, c.high_send, c.high_receive});
    EXPECT_EQ(read(0x0042), patterned().code[0x0042]);
    if (part.pages) {
        uno->send(read_page(0x01));
        EXPECT_EQ(uno->answer().page.front(), patterned().code[0x0100]);
    }
    uno->send(checked_write(part, 0x1000, 0x00, static_cast<std::uint16_t>(part.write_us)));
    EXPECT_TRUE(uno->answer().matched);
    uno->release();
    const test::ShortestPhases shortest = test::shortest_phases(finish());
    const auto ns = [](std::uint16_t cycles) { return std::uint64_t{cycles} * 1000 / 16; };
    ASSERT_TRUE(shortest.low && shortest.high_send && shortest.high_receive);
    EXPECT_GE(*shortest.low, ns(c.low));
    EXPECT_GE(*shortest.high_send, ns(c.high_send));
    EXPECT_GE(*shortest.high_receive, ns(c.high_receive));
}

INSTANTIATE_TEST_SUITE_P(Phases, FirmwarePhases, ::testing::ValuesIn(kPhaseCases),
                         test::CaseName{});

// Frames of the test's own making, each as the line could have garbled it: a checked write
// whose frame fails its CRC, one with a bad escape, one checked but numbered ahead of the next.
// None is acted on (the chip's log has no write of their bytes); the firmware counts them and
// reports the gap, and the session goes on.
TEST_F(FirmwareBench, NeverActsOnAFrameThatFailsItsCheckOrComesOutOfOrder) {
    ASSERT_NO_FATAL_FAILURE(start(kAt89s52));
    enter();
    const auto frame_of = [&](std::uint8_t seq, std::uint16_t address) {
        firmware::Batch batch(250, 260);
        batch.add(checked_write(part, address, 0x11, 406));
        return firmware::encode_frame(
            firmware::host_body(firmware::Kind::batch, seq, uno->last_answer(), batch.payload()));
    };
    Bytes flipped = frame_of(uno->next_seq(), 0x0200);
    flipped[6] ^= 0x04;
    Bytes escaped = frame_of(uno->next_seq(), 0x0201);
    escaped.insert(escaped.begin() + 4, {firmware::kEsc, 0x00});
    uno->write_raw(flipped);
    uno->write_raw(escaped);
    uno->write_raw(frame_of(static_cast<std::uint8_t>(uno->next_seq() + 3), 0x0202));
    const firmware::Status status = uno->status();
    EXPECT_GE(status.bad, 2);
    EXPECT_GE(status.dropped, 1);
    EXPECT_EQ(status.expected, uno->next_seq());
    uno->send(checked_write(part, 0x0203, 0x22, 406));
    EXPECT_TRUE(uno->answer().matched) << "the session goes on";
    uno->release();
    finish();
    const std::string instructions = dir.contents("c.log");
    for (const unsigned at : {0x0200U, 0x0201U, 0x0202U})
        EXPECT_EQ(writes_executed(instructions, static_cast<std::uint16_t>(at)), 0) << at;
    EXPECT_EQ(writes_executed(instructions, 0x0203), 1);
    EXPECT_EQ(chip_in_file().code[0x0200], 0xFF);
}

class FirmwareFaults : public FirmwareBench, public ::testing::WithParamInterface<PartCase> {};

// On a line that loses or changes one byte in 500 each way, a thousand checked writes and the
// whole flash read back come out right: every byte written once (the log), the reads the
// chip's, the recovery counted.
TEST_P(FirmwareFaults, ALineThatCorruptsAndLosesBytesStillEndsRight) {
    part = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(part, "", {"--line-faults=500"}));
    enter();
    constexpr unsigned kWritten = 1024;
    const Bytes image = test::pattern(kWritten, 13);
    for (unsigned at = 0; at < kWritten; ++at)
        uno->send(checked_write(part, static_cast<std::uint16_t>(at), image[at],
                                static_cast<std::uint16_t>(part.write_us)));
    for (unsigned at = 0; at < kWritten; ++at) EXPECT_TRUE(uno->answer().matched) << at;
    const Bytes code = read_code_memory();
    uno->release();
    const auto counts = uno->counts();
    const std::string err = finish();
    Bytes expected = image;
    expected.resize(part.code_size, 0xFF);
    EXPECT_EQ(code, expected);
    EXPECT_EQ(chip_in_file().code, expected);
    const std::string instructions = dir.contents("c.log");
    for (unsigned at = 0; at < kWritten; at += 97)
        EXPECT_EQ(writes_executed(instructions, static_cast<std::uint16_t>(at)), 1) << at;
    EXPECT_GT(counts.polls, 0u);
    EXPECT_NE(err.find("uno_bench: line faults: "), std::string::npos);
    std::printf(
        "firmware: %s on a line of faults: %zu requests, %zu POLLs, %zu sent again, %zu "
        "frames failed their check, %zu answers came twice\n",
        part.name, counts.requests, counts.polls, counts.sent_again, counts.bad_frames,
        counts.duplicates);
}

INSTANTIATE_TEST_SUITE_P(Parts, FirmwareFaults, ::testing::Values(kAt89s52, kAt89s8252),
                         test::CaseName{});

// The Uno reset while checked writes stream: the session hears the firmware start again and
// ends the session saying so; a new session is served, the lines let go in between.
TEST_F(FirmwareBench, AResetMidStreamEndsTheSessionWithTheReason) {
    bench.emplace("sim:" + chip() + ",part=at89s52,vcd=" + trace(), std::vector<std::string>{},
                  test::Firmware::kelpor);
    ASSERT_FALSE(bench->port().empty());
    connect();
    enter();
    for (unsigned at = 0; at < 2000; ++at)
        uno->send(checked_write(part, static_cast<std::uint16_t>(at), 0x00, 406));
    for (int taken = 0; taken < 100; ++taken) ASSERT_TRUE(uno->answer().matched);
    bench->press_reset();
    try {
        for (int taken = 0; taken < 2000; ++taken) uno->answer();
        ADD_FAILURE() << "every answer came after the reset";
    } catch (const device::DeviceError& e) {
        EXPECT_NE(std::string(e.what()).find("started afresh"), std::string::npos) << e.what();
    }
    uno->hello(5s);
    enter();
    EXPECT_EQ(read(0x0000), 0x00);
    uno->release();
    finish();
    const auto reset = test::trace_changes(trace(), "RESET");
    const int rises = rises_of(reset);
    EXPECT_EQ(rises, 2) << "RESET fell with the Uno's reset";
}

// A HELLO while a long hold runs: the firmware leaves it, lets the lines go and starts the new
// session at once (well within HELLO's five seconds, against the hold's thirty).
TEST_F(FirmwareBench, AHelloEndsTheSessionMidStream) {
    ASSERT_NO_FATAL_FAILURE(start(kAt89s52));
    enter();
    uno->hold(30000000);
    uno->send(read_code(part, 0x0000));
    uno->flush();
    EXPECT_EQ(uno->hello(5s).name, "KELPOR");
    enter();
    EXPECT_EQ(read(0x0000), 0xFF);
    uno->release();
    finish();
}

class FirmwareBauds : public FirmwareBench, public ::testing::WithParamInterface<std::uint32_t> {};

// BAUD to each rate the host may choose, a page or bytes read at it, then back to 1,000,000.
TEST_P(FirmwareBauds, ServesAtTheRateChosen) {
    const std::uint32_t baud = GetParam();
    put_chip(patterned());
    ASSERT_NO_FATAL_FAILURE(start(kAt89s52));
    uno->change_baud(baud);
    enter();
    const sim::ChipMemory memory = patterned();
    uno->send(read_page(0x1F));
    EXPECT_EQ(uno->answer().page, Bytes(memory.code.begin() + 0x1F00, memory.code.end()));
    EXPECT_EQ(read(0x0123), memory.code[0x0123]);
    uno->release();
    uno->change_baud(firmware::kBootBaud);
    EXPECT_EQ(uno->status().session, uno->identity().session);
    finish();
}

INSTANTIATE_TEST_SUITE_P(Rates, FirmwareBauds,
                         ::testing::Values(2000000, 500000, 250000, 115200, 57600),
                         [](const ::testing::TestParamInfo<std::uint32_t>& rate) {
                             return std::to_string(rate.param);
                         });

// A rate the Uno's clock cannot make within 2.5 %, and any rate while RESET is held, are
// refused, and the line stays as it was.
TEST_F(FirmwareBench, RefusesARateItCannotMakeOrWhileTheLinesAreHeld) {
    ASSERT_NO_FATAL_FAILURE(start(kAt89s52));
    EXPECT_THROW(
        {
            try {
                uno->change_baud(3000000);
            } catch (const device::DeviceError& e) {
                EXPECT_NE(std::string(e.what()).find("no rate within 2.5 %"), std::string::npos)
                    << e.what();
                throw;
            }
        },
        device::DeviceError);
    enter();
    EXPECT_THROW(
        {
            try {
                uno->change_baud(500000);
            } catch (const device::DeviceError& e) {
                EXPECT_NE(std::string(e.what()).find("RESET was held"), std::string::npos)
                    << e.what();
                throw;
            }
        },
        device::DeviceError);
    EXPECT_EQ(read(0x0000), 0xFF) << "the line is still at 1,000,000 baud";
    uno->release();
    finish();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What the session reaches on the bench, printed: 8 KB of an AT89S52 read by pages and
// programmed by checked writes at the phases of a 12 MHz crystal, the same read of an
// AT89S8252 a byte at a time, and a share of its programming. Times are the session's, from
// its first request to its last answer; nothing is asserted of them.
TEST_F(FirmwareBench, Figures) {
    ASSERT_NO_FATAL_FAILURE(start(kAt89s52));
    enter();
    auto start_at = std::chrono::steady_clock::now();
    for (unsigned page = 0; page < 32; ++page)
        uno->send(read_page(static_cast<std::uint8_t>(page)));
    for (unsigned page = 0; page < 32; ++page) uno->answer();
    std::printf("firmware: AT89S52, 32 page reads (8 KB): %.3f s\n", seconds_since(start_at));
    const Bytes image = test::pattern(8192, 7);
    start_at = std::chrono::steady_clock::now();
    for (unsigned at = 0; at < 8192; ++at)
        uno->send(checked_write(part, static_cast<std::uint16_t>(at), image[at], 406));
    unsigned first_tries = 0;
    for (unsigned at = 0; at < 8192; ++at) first_tries += uno->answer().tries == 1 ? 1U : 0U;
    std::printf(
        "firmware: AT89S52, 8192 checked writes: %.3f s (the chip's floor 3.32 s), %u "
        "matched at the first read-back\n",
        seconds_since(start_at), first_tries);
    uno->release();
    finish();

    std::filesystem::remove(chip());
    ASSERT_NO_FATAL_FAILURE(start(kAt89s8252));
    enter();
    start_at = std::chrono::steady_clock::now();
    for (unsigned at = 0; at < 8192; ++at)
        uno->send(read_code(part, static_cast<std::uint16_t>(at)));
    for (unsigned at = 0; at < 8192; ++at) uno->answer();
    std::printf("firmware: AT89S8252, 8192 byte reads (8 KB): %.3f s\n", seconds_since(start_at));
    start_at = std::chrono::steady_clock::now();
    for (unsigned at = 0; at < 1024; ++at)
        uno->send(checked_write(part, static_cast<std::uint16_t>(at), image[at], 2500));
    for (unsigned at = 0; at < 1024; ++at) uno->answer();
    std::printf("firmware: AT89S8252, 1024 checked writes: %.3f s (the chip's floor 2.56 s)\n",
                seconds_since(start_at));
    uno->release();
    finish();
}

}  // namespace
}  // namespace kelpor
