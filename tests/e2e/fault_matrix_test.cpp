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

#include "base/messages.h"
#include "cable/pinout.h"
#include "chip_bench.h"
#include "console_text.h"
#include "fake_ppdev.h"

namespace kelpor {
namespace {

using ::testing::EndsWith;

enum class Op { Program, Read, Compare, Erase, Lock };
enum class Fault {
    OpenFails,
    ReadFails,
    CreateFails,
    WriteFails,
    ShortWrite,
    TimerRefusedFirst,
    TimerRefusedThird,
    IntervalNeverEnds,
    NoChip,
    StuckByte,
    LockedLb1,
    LockedLb2,
};
enum class Port { Released, Untouched };

// What the console shows: all of it, or how it ends.
struct Shown {
    enum class Match { Whole, Ending } match;
    std::string text;
};
Shown whole(std::string_view text) { return {Shown::Match::Whole, std::string(text)}; }
Shown ending(std::string_view text) { return {Shown::Match::Ending, std::string(text)}; }

struct Row {
    Op op;
    Fault fault;
    int exit_code;
    Shown console;
    Port port;
};

std::string_view name_of(Op op) {
    switch (op) {
        case Op::Program:
            return "Program";
        case Op::Read:
            return "Read";
        case Op::Compare:
            return "Compare";
        case Op::Erase:
            return "Erase";
        case Op::Lock:
            return "Lock";
    }
    return "";
}

std::string_view name_of(Fault fault) {
    switch (fault) {
        case Fault::OpenFails:
            return "OpenFails";
        case Fault::ReadFails:
            return "ReadFails";
        case Fault::CreateFails:
            return "CreateFails";
        case Fault::WriteFails:
            return "WriteFails";
        case Fault::ShortWrite:
            return "ShortWrite";
        case Fault::TimerRefusedFirst:
            return "TimerRefusedFirst";
        case Fault::TimerRefusedThird:
            return "TimerRefusedThird";
        case Fault::IntervalNeverEnds:
            return "IntervalNeverEnds";
        case Fault::NoChip:
            return "NoChip";
        case Fault::StuckByte:
            return "StuckByte";
        case Fault::LockedLb1:
            return "LockedLb1";
        case Fault::LockedLb2:
            return "LockedLb2";
    }
    return "";
}

std::string name_of(const Row& r) {
    return std::string(name_of(r.op)) + "With" + std::string(name_of(r.fault));
}

void PrintTo(const Row& r, std::ostream* os) { *os << name_of(r); }

const char* command_of(Op op) {
    switch (op) {
        case Op::Program:
            return "/PF1 IMG.BIN";
        case Op::Read:
            return "/RF1 OUT.BIN";
        case Op::Compare:
            return "/CF1 IMG.BIN";
        case Op::Erase:
            return "/ZZ1 IMG.BIN";
        case Op::Lock:
            return "/L11 IMG.BIN";
    }
    return "";
}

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
    using enum Op;
    using enum Fault;
    using enum Port;
    std::vector<Row> r = {
        {Program, OpenFails, 1, ending(msg_io_error_1), Untouched},
        {Compare, OpenFails, 1, ending(msg_io_error_1), Untouched},
        {Program, ReadFails, 2, ending(msg_io_error_2), Untouched},
        {Compare, ReadFails, 2, ending(msg_io_error_2), Untouched},
        {Read, CreateFails, 3, ending("\r" + s(msg_io_error_3)), Released},
        {Read, WriteFails, 4, ending("\r" + s(msg_io_error_4)), Released},
        {Read, ShortWrite, 4, ending("\r" + s(msg_io_error_4)), Released},
        {Program, NoChip, 5, ending(kFailsAt0), Released},
        {Read, NoChip, 0, ending(kReadOk), Released},
        {Compare, NoChip, 6, ending(kDiffersAt0), Released},
        {Erase, NoChip, 0, ending(kEraseOk), Released},
        {Lock, NoChip, 0, ending(kLockOk), Released},
        {Program, StuckByte, 5, ending(s(msg_retries_exceeded) + "0123\r\n"), Released},
        {Read, StuckByte, 0, ending(kReadOk), Released},
        {Compare, StuckByte, 6, ending(kDiffersAt0), Released},
        {Erase, StuckByte, 0, ending(kEraseOk), Released},
        {Lock, StuckByte, 0, ending(kLockOk), Released},
    };
    for (Fault locked : {LockedLb1, LockedLb2}) {
        r.push_back({Program, locked, 5, ending(kFailsAt0), Released});
        r.push_back({Read, locked, 0, ending(kReadOk), Released});
        r.push_back({Compare, locked, 6, ending(kDiffersAt0), Released});
        r.push_back({Erase, locked, 0, ending(kEraseOk), Released});
        r.push_back({Lock, locked, 0, ending(kLockOk), Released});
    }
    for (Op op : {Program, Read, Compare, Erase, Lock})
        for (Fault timer : {TimerRefusedFirst, TimerRefusedThird, IntervalNeverEnds})
            r.push_back({op, timer, 9, whole(msg_timer_not_supported), Untouched});
    return r;
}

// --- in process

struct InProcess {
    int exit_code;
    std::string console;
    std::vector<std::uint8_t> writes;  // data-register writes
    test::FileMap files_before, files_after;
};

InProcess run_in_process(const Row& row) {
    sim::ChipConfig config = test::bench_config();
    sim::ChipMemory memory = sim::ChipMemory::blank();
    if (row.fault == Fault::NoChip) config.nochip = true;
    if (row.fault == Fault::StuckByte) config.stuck = 0x0123;
    if (row.fault == Fault::LockedLb1) memory.lock = 0x7F;
    if (row.fault == Fault::LockedLb2) memory.lock = 0x3F;
    test::ChipBench bench(config, memory);
    test::TestPlatform& p = bench.platform;
    p.log_ports = true;
    p.files = {{"IMG.BIN", kImage}, {"OUT.BIN", kOld}};
    switch (row.fault) {
        case Fault::OpenFails:
            p.faults.open = true;
            break;
        case Fault::ReadFails:
            p.faults.read = true;
            break;
        case Fault::CreateFails:
            p.faults.create = true;
            break;
        case Fault::WriteFails:
            p.faults.write = true;
            break;
        case Fault::ShortWrite:
            p.faults.short_write = 4096;
            break;
        case Fault::TimerRefusedFirst:
            p.refuse_request = 1;
            break;
        case Fault::TimerRefusedThird:
            p.refuse_request = 3;
            break;
        case Fault::IntervalNeverEnds:
            p.interval_writes = std::nullopt;
            break;
        default:
            break;
    }
    InProcess out;
    out.files_before = p.files;
    out.exit_code = bench.run(std::string(" ") + command_of(row.op)).exit_code;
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
    if (row.op == Op::Read && row.exit_code == 0)
        expected_files["OUT.BIN"] = std::vector<std::uint8_t>(8192, 0xFF);
    EXPECT_EQ(out.files_after, expected_files) << "no file lost a byte";
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, FaultMatrix, ::testing::ValuesIn(rows()),
                         [](const auto& test) { return name_of(test.param); });

// --- the real executable

using ChipFileInUse = test::FakePpdev;

TEST_F(ChipFileInUse, IsRefusedLikeAnAbsentPortBeforeAnyCommand) {
    put("IMG.BIN", kImage);
    put("OUT.BIN", kOld);
    const int held = ::open(path("CHIP.SIM.lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const auto result = run(args_on_port(command_of(Op::Program)));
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
