// The stock ArduinoISP sketch, built from Debian's packages, on the Uno bench: a simulated Uno
// (an ATmega328P at 16 MHz in simavr, in real time) whose D10-D13 drive the simulated AT89S51
// or AT89S52 at pin level. A small STK500 client talks to the sketch over the bench's
// pseudo-terminal as a host talks to a real Uno; each test holds what the chip answered
// through the sketch, the chip's state file afterwards and, through sigrok's SPI decoder, the
// waveform the chip saw. The timing test measures the sketch and only prints what it found:
// one V round trip, V commands sent together, and how many fit the sketch's receive buffer
// while it is busy.
//
// Without simavr, the Arduino packages or another tool prepare-sketch.sh names, every test
// skips with one line saying what is missing; where KELPOR_ARDUINO_REQUIRED is set (CI) it
// fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "arduino/arduino_device.h"
#include "images.h"
#include "named_parts.h"
#include "sigrok_spi.h"
#include "sim/chip_memory.h"
#include "sim/state_file.h"
#include "state_layout.h"
#include "stk500.h"
#include "temp_dir.h"
#include "uno_bench_process.h"

namespace kelpor {
namespace {

using namespace std::chrono_literals;

struct PartCase {
    const char* name;
    const char* option;  // part=
    const sim::PartModel* part;
    std::uint8_t device_code;  // SET_DEVICE's: E0h or more makes the sketch's RESET active high
    std::uint8_t signature;    // at 100h
    std::uint16_t code_size;
    test::StateLayout layout;
};

const PartCase kParts[] = {
    {"AT89S51", "at89s51", &test::model("AT89S51"), 0xE0, 0x51, 4096, test::kAt89s51State},
    {"AT89S52", "at89s52", &test::model("AT89S52"), 0xE1, 0x52, 8192, test::kAt89s52State},
};

// The sketch moves SCK while RESET is low (SPI.begin, and the pins let float): the decoder
// takes RESET as the chip select.
constexpr const char* kFraming = ":cs=RESET:cs_polarity=active-high";

// A code address's instruction bytes: the high bits, the low byte.
std::uint8_t high(std::uint16_t address) { return static_cast<std::uint8_t>(address >> 8); }
std::uint8_t low(std::uint16_t address) { return static_cast<std::uint8_t>(address & 0xFF); }

// The levels a VCD trace gives the signal `name`, in order, its first one included.
std::vector<bool> levels(const std::string& vcd, const std::string& name) {
    std::vector<bool> seen;
    for (const auto& [at, level] : test::trace_changes(vcd, name)) seen.push_back(level);
    return seen;
}

std::optional<bool> last_level(const std::string& vcd, const std::string& name) {
    const auto seen = levels(vcd, name);
    return seen.empty() ? std::nullopt : std::optional<bool>(seen.back());
}

int rises(const std::vector<bool>& seen) {
    int count = 0;
    for (std::size_t i = 1; i < seen.size(); ++i) count += !seen[i - 1] && seen[i] ? 1 : 0;
    return count;
}

// A bench with one chip file, traced; the sketch reached through an STK500 client.
class SketchBench : public test::UnoBenchTest {
  protected:
    std::string chip() const { return dir.path("c.sim"); }
    std::string trace() const { return dir.path("t.vcd"); }

    // The bench on the chip file (a blank chip unless the test wrote one), the sketch in sync
    // and set for the part.
    void start() {
        bench.emplace("sim:" + chip() + ",part=" + part.option + ",vcd=" + trace());
        ASSERT_FALSE(bench->port().empty());
        ASSERT_NO_FATAL_FAILURE(connect());
    }
    // A client on the bench's port, as a new run of a host program opens it.
    void connect() {
        uno.emplace(bench->port());
        ASSERT_TRUE(uno->sync(10s)) << "the sketch does not answer GET_SYNC";
        ASSERT_TRUE(uno->set_device(part.device_code, part.code_size));
    }
    // ENTER_PROGMODE, and the enable the program sends through UNIVERSAL after it.
    void enter() {
        ASSERT_TRUE(uno->enter_progmode());
        EXPECT_EQ(v({0xAC, 0x53, 0x00, 0x00}), 0x69);
    }
    // LEAVE_PROGMODE, then the bench stopped: the chip file and the trace written.
    void finish() {
        EXPECT_TRUE(uno->leave_progmode());
        uno.reset();
        const test::ProcessResult ended = bench->stop();
        EXPECT_EQ(ended.exit_code, 0) << ended.err;
        std::cout << ended.err;
    }

    std::uint8_t v(const InstructionBytes& instruction) {
        const auto answer = uno->universal(instruction);
        EXPECT_TRUE(answer) << "no answer to V " << std::hex << int{instruction[0]};
        return answer.value_or(0xEE);
    }
    std::uint8_t read_code(std::uint16_t address) {
        return v({0x20, high(address), low(address), 0x00});
    }

    // The chip file's code bytes and lock byte, as the bench saved them.
    std::vector<std::uint8_t> code_in_file() const {
        const auto file = test::read_bytes(chip());
        EXPECT_EQ(file.size(), part.layout.size());
        if (file.size() != part.layout.size()) return {};
        return {file.begin() + test::kStateCodeAt,
                file.begin() + static_cast<std::ptrdiff_t>(test::kStateCodeAt + part.code_size)};
    }
    std::uint8_t lock_in_file() const {
        const auto file = test::read_bytes(chip());
        return file.size() == part.layout.size() ? file[part.layout.lock_at()] : 0xEE;
    }

    PartCase part = kParts[1];
    test::TempDir dir;
    std::optional<test::UnoBench> bench;
    std::optional<test::Stk500> uno;
};

class ArduinoSketch : public SketchBench, public ::testing::WithParamInterface<PartCase> {
  protected:
    void SetUp() override {
        part = GetParam();
        SketchBench::SetUp();
    }
};

// The sketch's own programming enable, then each instruction as the client sent it, answered
// in its fourth byte; RESET is low once LEAVE_PROGMODE has been answered.
TEST_P(ArduinoSketch, EnableAnswers69AndTheSignatureNamesThePart) {
    ASSERT_NO_FATAL_FAILURE(start());
    enter();
    EXPECT_EQ(v({0x28, 0x00, 0x00, 0x00}), 0x1E);
    EXPECT_EQ(v({0x28, 0x01, 0x00, 0x00}), part.signature);
    EXPECT_EQ(v({0x28, 0x02, 0x00, 0x00}), 0x06);
    finish();
    EXPECT_EQ(test::spi_bytes(trace(), "mosi-data", kFraming),
              (std::vector<int>{0xAC, 0x53, 0x00, 0x00, 0xAC, 0x53, 0x00, 0x00, 0x28, 0x00,
                                0x00, 0x00, 0x28, 0x01, 0x00, 0x00, 0x28, 0x02, 0x00, 0x00}));
    EXPECT_EQ(
        test::spi_bytes(trace(), "miso-data", kFraming),
        (std::vector<int>{0x00, 0x00, 0x00, 0x69, 0x00, 0x00,           0x00, 0x69, 0x00, 0x00,
                          0x00, 0x1E, 0x00, 0x00, 0x00, part.signature, 0x00, 0x00, 0x00, 0x06}));
    EXPECT_EQ(last_level(trace(), "RESET"), false);
}

// A run that ends with LEAVE_PROGMODE leaves the sketch serving the next one, through a new
// open of the port.
TEST_P(ArduinoSketch, ServesTheNextRunAfterLeaveProgmode) {
    ASSERT_NO_FATAL_FAILURE(start());
    enter();
    EXPECT_TRUE(uno->leave_progmode());
    ASSERT_NO_FATAL_FAILURE(connect());
    enter();
    EXPECT_EQ(v({0x28, 0x01, 0x00, 0x00}), part.signature);
    finish();
    EXPECT_EQ(last_level(trace(), "RESET"), false);
}

TEST_P(ArduinoSketch, WritesAndReadsCodeBytes) {
    struct Write {
        std::uint16_t address;
        std::uint8_t value;
    };
    const Write writes[] = {{0x0000, 0x5A},
                            {0x0001, 0x00},
                            {0x0123, 0xC3},
                            {static_cast<std::uint16_t>(part.code_size - 1), 0x7E}};
    ASSERT_NO_FATAL_FAILURE(start());
    enter();
    for (const Write& w : writes) v({0x40, high(w.address), low(w.address), w.value});
    for (const Write& w : writes) EXPECT_EQ(read_code(w.address), w.value) << w.address;
    EXPECT_EQ(read_code(0x0002), 0xFF);
    finish();
    std::vector<std::uint8_t> expected(part.code_size, 0xFF);
    for (const Write& w : writes) expected[w.address] = w.value;
    EXPECT_EQ(code_in_file(), expected);
    EXPECT_EQ(lock_in_file(), 0xFF);
}

// RESET stays high through the erase's 500 ms: reads answer 00h while it runs, FFh after, and
// the lock bits are cleared too.
TEST_P(ArduinoSketch, ChipEraseHeldThroughItsTime) {
    sim::ChipMemory programmed = sim::ChipMemory::blank(*part.part);
    const auto image = test::pattern(part.code_size);
    std::copy(image.begin(), image.end(), programmed.code.begin());
    programmed.lock = 0x7F;  // LB1
    sim::save_state_file(chip(), programmed);
    ASSERT_NO_FATAL_FAILURE(start());
    enter();
    EXPECT_EQ(read_code(0x0001), image[1]);
    v({0xAC, 0x80, 0x00, 0x00});
    EXPECT_EQ(read_code(0x0001), 0x00) << "the erase is not running";
    // The erase's time and a tenth, as kelpor holds it; then as long as the bench may have
    // fallen behind real time.
    std::this_thread::sleep_for(550ms);
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (read_code(0x0001) != 0xFF && std::chrono::steady_clock::now() < deadline) {
    }
    EXPECT_EQ(read_code(0x0001), 0xFF);
    EXPECT_EQ(v({0x24, 0x00, 0x00, 0x00}), 0x00) << "lock bits left";
    finish();
    EXPECT_EQ(code_in_file(), std::vector<std::uint8_t>(part.code_size, 0xFF));
    EXPECT_EQ(lock_in_file(), 0xFF);
}

// LB1 stops programming, LB2 verifying too (the simulated chips read FFh then), LB3 follows;
// the lock bits read back in bits 4..2.
TEST_P(ArduinoSketch, LockBitsTakeEffectInTurn) {
    ASSERT_NO_FATAL_FAILURE(start());
    enter();
    v({0x40, 0x00, 0x00, 0x5A});
    v({0xAC, 0xE1, 0x00, 0x00});
    EXPECT_EQ(v({0x24, 0x00, 0x00, 0x00}), 0x04);
    v({0x40, 0x00, 0x01, 0x33});
    EXPECT_EQ(read_code(0x0001), 0xFF) << "written under LB1";
    EXPECT_EQ(read_code(0x0000), 0x5A);
    v({0xAC, 0xE2, 0x00, 0x00});
    EXPECT_EQ(v({0x24, 0x00, 0x00, 0x00}), 0x0C);
    EXPECT_EQ(read_code(0x0000), 0xFF) << "read back under LB2";
    v({0xAC, 0xE3, 0x00, 0x00});
    EXPECT_EQ(v({0x24, 0x00, 0x00, 0x00}), 0x1C);
    finish();
    const auto code = code_in_file();
    ASSERT_EQ(code.size(), part.code_size);
    EXPECT_EQ(code[0], 0x5A);
    EXPECT_EQ(code[1], 0xFF);
    EXPECT_EQ(lock_in_file(), 0x1F);
}

std::string name_of(const ::testing::TestParamInfo<PartCase>& part) { return part.param.name; }

INSTANTIATE_TEST_SUITE_P(Parts, ArduinoSketch, ::testing::ValuesIn(kParts), name_of);

// With --reset-on-open the Uno resets when a program opens its port, as DTR resets a real
// one: RESET falls with the sketch, which serves the new run once the bootloader's time is
// over and enters programming mode anew (two more rises of RESET); without it, a second
// ENTER_PROGMODE finds the sketch still in programming mode.
TEST_F(SketchBench, ResetOnOpenRestartsTheSketch) {
    for (const bool reset_on_open : {false, true}) {
        SCOPED_TRACE(reset_on_open ? "--reset-on-open=300" : "no reset on open");
        std::vector<std::string> more;
        if (reset_on_open) more.push_back("--reset-on-open=300");
        bench.emplace("sim:" + chip() + ",part=at89s52,vcd=" + trace(), more);
        ASSERT_NO_FATAL_FAILURE(connect());
        enter();
        ASSERT_NO_FATAL_FAILURE(connect());
        ASSERT_TRUE(uno->enter_progmode());
        EXPECT_EQ(v({0x28, 0x01, 0x00, 0x00}), 0x52);
        finish();
        EXPECT_EQ(rises(levels(trace(), "RESET")), reset_on_open ? 4 : 2);
        EXPECT_EQ(last_level(trace(), "RESET"), false);
    }
}

// The sketch listens at 19200 baud: what is sent at another speed never reaches it.
TEST_F(SketchBench, AnotherSpeedGetsNoAnswer) {
    bench.emplace("sim:" + chip() + ",part=at89s52");
    ASSERT_FALSE(bench->port().empty());
    EXPECT_FALSE(test::Stk500(bench->port(), B9600).sync(1500ms));
    ASSERT_NO_FATAL_FAILURE(connect());
    enter();
    finish();
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// V commands for the reads of code bytes from 0000h on, and the answers a blank chip gives.
std::vector<std::uint8_t> reads(int count, std::uint8_t command_byte = 0x20) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < count; ++i) {
        const auto one = test::Stk500::universal_command(
            {command_byte, 0x00, static_cast<std::uint8_t>(command_byte == 0x20 ? i : 0), 0x00});
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}
std::vector<std::uint8_t> answers(int count, std::uint8_t value) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < count; ++i) bytes.insert(bytes.end(), {test::kInsync, value, test::kOk});
    return bytes;
}

// What the device, which keeps V commands in flight, counts on: each batch of up to its depth
// answered whole, and as many held behind ENTER_PROGMODE; the figures are printed too.
TEST_F(SketchBench, TimingOfVCommands) {
    ASSERT_NO_FATAL_FAILURE(start());
    enter();
    // One V at a time.
    std::vector<double> trips;
    for (int i = 0; i < 32; ++i) {
        const auto sent = std::chrono::steady_clock::now();
        read_code(static_cast<std::uint16_t>(i));
        trips.push_back(ms_since(sent));
    }
    std::sort(trips.begin(), trips.end());
    std::printf("arduino: one V round trip %.2f ms (median of 32, %.2f to %.2f)\n", trips[16],
                trips.front(), trips.back());
    // V commands written together: the time each takes once the line is kept busy.
    for (const int count : {1, 2, 4, 8, 16, 32}) {
        const auto sent = std::chrono::steady_clock::now();
        uno->send(reads(count));
        const bool whole =
            uno->receive(3 * static_cast<std::size_t>(count), 5s) == answers(count, 0xFF);
        std::printf("arduino: %2d V commands written together: %.2f ms each%s\n", count,
                    ms_since(sent) / count, whole ? "" : ", answers lost");
        // The device keeps kDepth on their way: so many must all be answered.
        if (count <= static_cast<int>(arduino::kDepth)) {
            EXPECT_TRUE(whole) << count;
        }
    }
    // While the sketch is busy it only fills its receive buffer: ENTER_PROGMODE takes 70 ms of
    // delays, during which the V commands sent right after it wait in the buffer.
    int fitted = 0;
    for (int count = 8; count <= 14; ++count) {
        EXPECT_TRUE(uno->leave_progmode());
        std::vector<std::uint8_t> burst{0x50, test::kCrcEop};
        const auto vs = reads(count, 0x28);
        burst.insert(burst.end(), vs.begin(), vs.end());
        uno->send(burst);
        std::vector<std::uint8_t> expected{test::kInsync, test::kOk};
        const auto signature = answers(count, 0x1E);
        expected.insert(expected.end(), signature.begin(), signature.end());
        if (uno->receive(expected.size(), 1s) != expected) {
            ASSERT_TRUE(uno->sync(10s));
            break;
        }
        fitted = count;
    }
    std::printf(
        "arduino: V commands sent right after ENTER_PROGMODE, all answered: up to %d "
        "(%d bytes in the sketch's receive buffer)\n",
        fitted, 1 + 6 * fitted);
    // The device sends its first instructions right after ENTER_PROGMODE, as many as it keeps
    // on their way: the sketch must hold them all while its delays run.
    EXPECT_GE(fitted, static_cast<int>(arduino::kDepth));
    finish();
}

}  // namespace
}  // namespace kelpor
