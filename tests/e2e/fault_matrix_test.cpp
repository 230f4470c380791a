// Every operation against every fault the program meets, once: what the user sees, the exit
// code, whether the target was let go of (data register back at 00h after the chip was driven)
// or never driven, and that no file that existed lost a byte. The faults are injected in
// process, on the chip bench, so every run is also held to the run rules.
//
// A chip file in use is the host's business and is refused before any command is read, the same
// way for every operation: one run of the real executable shows it. Signals are in
// interrupt_test.cpp.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "cable/pinout.h"
#include "chip_bench.h"
#include "console_text.h"
#include "fake_ppdev.h"
#include "run/messages.h"
#include "sim/state_file.h"

namespace kelpor {
namespace {

using ::testing::EndsWith;

// The operations: the command that runs each, and the file it writes when it succeeds.
struct Operation {
    const char* name;
    const char* command;
    const char* writes = nullptr;
};

constexpr Operation kProgram{"Program", "/PF1 IMG.BIN"};
constexpr Operation kRead{"Read", "/RF1 OUT.BIN", "OUT.BIN"};
constexpr Operation kCompare{"Compare", "/CF1 IMG.BIN"};
constexpr Operation kErase{"Erase", "/ZZ1 IMG.BIN"};
constexpr Operation kLock{"Lock", "/L11 IMG.BIN"};
constexpr Operation kOperations[] = {kProgram, kRead, kCompare, kErase, kLock};

// The faults: how the chip behind the port is made (before the bench is built) and how the
// platform fails (after).
struct Fault {
    const char* name;
    void (*chip)(sim::ChipConfig&, sim::ChipMemory&) = nullptr;
    void (*platform)(test::TestPlatform&) = nullptr;
};

constexpr Fault kOpenFails{"OpenFails", nullptr,
                           [](test::TestPlatform& p) { p.faults.open = true; }};
constexpr Fault kReadFails{"ReadFails", nullptr,
                           [](test::TestPlatform& p) { p.faults.read = true; }};
constexpr Fault kCreateFails{"CreateFails", nullptr,
                             [](test::TestPlatform& p) { p.faults.create = true; }};
constexpr Fault kWriteFails{"WriteFails", nullptr,
                            [](test::TestPlatform& p) { p.faults.write = true; }};
constexpr Fault kShortWrite{"ShortWrite", nullptr,
                            [](test::TestPlatform& p) { p.faults.short_write = 4096; }};
constexpr Fault kTimerRefusedFirst{"TimerRefusedFirst", nullptr,
                                   [](test::TestPlatform& p) { p.refuse_request = 1; }};
constexpr Fault kTimerRefusedThird{"TimerRefusedThird", nullptr,
                                   [](test::TestPlatform& p) { p.refuse_request = 3; }};
constexpr Fault kIntervalNeverEnds{"IntervalNeverEnds", nullptr, [](test::TestPlatform& p) {
                                       p.intervals_by_clock = false;
                                       p.interval_writes = std::nullopt;
                                   }};
constexpr Fault kNoChip{"NoChip", [](sim::ChipConfig& c, sim::ChipMemory&) { c.nochip = true; }};
constexpr Fault kStuckByte{"StuckByte",
                           [](sim::ChipConfig& c, sim::ChipMemory&) { c.stuck = 0x0123; }};
constexpr Fault kLockedLb1{"LockedLb1",
                           [](sim::ChipConfig&, sim::ChipMemory& m) { m.lock = 0x7F; }};
constexpr Fault kLockedLb2{"LockedLb2",
                           [](sim::ChipConfig&, sim::ChipMemory& m) { m.lock = 0x3F; }};

enum class Port { Released, Untouched };

// What the console shows: all of it, or how it ends.
struct Shown {
    enum class Match { Whole, Ending } match;
    std::string text;
};
Shown whole(std::string_view text) { return {Shown::Match::Whole, std::string(text)}; }
Shown ending(std::string_view text) { return {Shown::Match::Ending, std::string(text)}; }

struct Row {
    Operation op;
    Fault fault;
    int exit_code;
    Shown console;
    Port port;
};

std::string name_of(const Row& r) { return std::string(r.op.name) + "With" + r.fault.name; }

void PrintTo(const Row& r, std::ostream* os) { *os << name_of(r); }

const std::vector<std::uint8_t> kImage = test::pattern(600);  // byte 0 is 01h
const std::vector<std::uint8_t> kOld(100, 0x77);              // what OUT.BIN held

std::string s(std::string_view v) { return std::string(v); }

const std::string kBlankCrc = test::crc_line(std::vector<std::uint8_t>(8192, 0xFF));
const std::string kReadOk = s(msg_operation_completed) + kBlankCrc;
const std::string kEraseOk = s(msg_operation_completed) + "\r\n";
const std::string kLockOk = s(msg_lock_bits_programmed);
const std::string kFailsAt0 = s(msg_retries_exceeded) + "0000\r\n";
const std::string kDiffersAt0 = "\rFlash Compare Error. Address:0000 Flash:FF File:01\r\n";

std::vector<Row> rows() {
    using enum Port;
    std::vector<Row> r = {
        {kProgram, kOpenFails, 1, ending(msg_io_error_1), Untouched},
        {kCompare, kOpenFails, 1, ending(msg_io_error_1), Untouched},
        {kProgram, kReadFails, 2, ending(msg_io_error_2), Untouched},
        {kCompare, kReadFails, 2, ending(msg_io_error_2), Untouched},
        {kRead, kCreateFails, 3, ending(s(msg_mem_flash) + "\r\n" + s(msg_io_error_3)), Untouched},
        {kRead, kWriteFails, 4, ending("\r" + s(msg_io_error_4)), Released},
        {kRead, kShortWrite, 4, ending("\r" + s(msg_io_error_4)), Released},
        {kProgram, kNoChip, 5, ending(kFailsAt0), Released},
        {kRead, kNoChip, 0, ending(kReadOk), Released},
        {kCompare, kNoChip, 6, ending(kDiffersAt0), Released},
        {kErase, kNoChip, 0, ending(kEraseOk), Released},
        {kLock, kNoChip, 0, ending(kLockOk), Released},
        {kProgram, kStuckByte, 5, ending(s(msg_retries_exceeded) + "0123\r\n"), Released},
        {kRead, kStuckByte, 0, ending(kReadOk), Released},
        {kCompare, kStuckByte, 6, ending(kDiffersAt0), Released},
        {kErase, kStuckByte, 0, ending(kEraseOk), Released},
        {kLock, kStuckByte, 0, ending(kLockOk), Released},
    };
    for (const Fault& locked : {kLockedLb1, kLockedLb2}) {
        r.push_back({kProgram, locked, 5, ending(kFailsAt0), Released});
        r.push_back({kRead, locked, 0, ending(kReadOk), Released});
        r.push_back({kCompare, locked, 6, ending(kDiffersAt0), Released});
        r.push_back({kErase, locked, 0, ending(kEraseOk), Released});
        r.push_back({kLock, locked, 0, ending(kLockOk), Released});
    }
    for (const Operation& op : kOperations)
        for (const Fault& timer : {kTimerRefusedFirst, kTimerRefusedThird, kIntervalNeverEnds})
            r.push_back({op, timer, 9, whole(msg_timer_not_supported), Untouched});
    return r;
}

// --- in process

struct InProcess {
    int exit_code = -1;
    std::string console;
    std::vector<std::uint8_t> writes;  // data-register writes
    test::FileMap files_before, files_after;
};

InProcess run_in_process(const Row& row) {
    sim::ChipConfig config = test::bench_config();
    sim::ChipMemory memory = sim::ChipMemory::blank();
    if (row.fault.chip) row.fault.chip(config, memory);
    test::ChipBench bench(config, memory);
    test::TestPlatform& p = bench.platform;
    p.log_ports = true;
    p.files = {{"IMG.BIN", kImage}, {"OUT.BIN", kOld}};
    if (row.fault.platform) row.fault.platform(p);
    InProcess out;
    out.files_before = p.files;
    out.exit_code = bench.run(std::string(" ") + row.op.command).exit_code;
    out.console = p.console;
    out.writes = p.data_writes();
    out.files_after = p.files;
    return out;
}

class FaultMatrix : public ::testing::TestWithParam<Row> {};

TEST_P(FaultMatrix, EndsAsTheUserShouldSee) {
    const Row& row = GetParam();
    const InProcess out = run_in_process(row);
    EXPECT_EQ(out.exit_code, row.exit_code);
    if (row.console.match == Shown::Match::Whole)
        EXPECT_EQ(out.console, row.console.text);
    else
        EXPECT_THAT(out.console, EndsWith(row.console.text));

    const bool driven = std::any_of(out.writes.begin(), out.writes.end(),
                                    [](std::uint8_t w) { return (w & cable::kCable.reset) != 0; });
    if (row.port == Port::Released) {
        EXPECT_TRUE(driven);
        ASSERT_FALSE(out.writes.empty());
        EXPECT_EQ(out.writes.back(), 0x00) << "released";
    } else {
        EXPECT_FALSE(driven) << "the chip was never driven";
    }

    auto expected_files = out.files_before;
    if (row.op.writes && row.exit_code == 0)
        expected_files[row.op.writes] = std::vector<std::uint8_t>(8192, 0xFF);
    EXPECT_EQ(out.files_after, expected_files) << "no file lost a byte";
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, FaultMatrix, ::testing::ValuesIn(rows()),
                         [](const auto& test) { return name_of(test.param); });

// --- the real executable

using ChipFileInUse = test::FakePpdev;

TEST_F(ChipFileInUse, IsRefusedLikeAnAbsentPortBeforeAnyCommand) {
    sim::save_state_file(path("CHIP.SIM"), sim::ChipMemory::blank());
    put("IMG.BIN", kImage);
    put("OUT.BIN", kOld);
    const int held = ::open(path("CHIP.SIM.lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const auto result = on_port().run(kProgram.command);
    ::close(held);

    EXPECT_EQ(result.exit_code, 8);
    EXPECT_EQ(result.out, s(msg_port_not_available) + s(msg_help_screen));
    EXPECT_THAT(result.err, ::testing::HasSubstr("in use"));
    EXPECT_EQ(port_record(), "") << "the port was never opened";
    EXPECT_EQ(test::read_bytes(path("IMG.BIN")), kImage);
    EXPECT_EQ(test::read_bytes(path("OUT.BIN")), kOld);
}

}  // namespace
}  // namespace kelpor
