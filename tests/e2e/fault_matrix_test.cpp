// Every operation against every fault, once: what the user sees, the exit code, whether the
// target was let go of (data register back at 00h after the chip was driven) or never driven,
// and that no file that existed lost a byte.
//
// Most faults are injected in process, on the test platform with a simulated chip; a chip file
// in use and a signal are the host's business, so those rows run the real executable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "base/messages.h"
#include "chip_bench.h"
#include "console_text.h"
#include "fake_ppdev.h"

namespace kelpor {
namespace {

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
    ChipInUse,
    Signal
};
enum class Port { Released, Untouched };

struct Row {
    Op op;
    Fault fault;
    int exit_code;
    std::string tail;  // how the console output ends; for a refused run, all of it
    Port port;
};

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

void PrintTo(const Row& r, std::ostream* os) {
    *os << command_of(r.op) << " with fault " << static_cast<int>(r.fault);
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
const std::string kTimer(msg_timer_not_supported);
const std::string kAbsent = s(msg_port_not_available) + s(msg_help_screen);

std::vector<Row> rows() {
    using enum Op;
    using enum Fault;
    using enum Port;
    std::vector<Row> r = {
        {Program, OpenFails, 1, s(msg_io_error_1), Untouched},
        {Compare, OpenFails, 1, s(msg_io_error_1), Untouched},
        {Program, ReadFails, 2, s(msg_io_error_2), Untouched},
        {Compare, ReadFails, 2, s(msg_io_error_2), Untouched},
        {Read, CreateFails, 3, "\r" + s(msg_io_error_3), Released},
        {Read, WriteFails, 4, "\r" + s(msg_io_error_4), Released},
        {Read, ShortWrite, 4, "\r" + s(msg_io_error_4), Released},
        {Program, NoChip, 5, kFailsAt0, Released},
        {Read, NoChip, 0, kReadOk, Released},
        {Compare, NoChip, 6, kDiffersAt0, Released},
        {Erase, NoChip, 0, kEraseOk, Released},
        {Lock, NoChip, 0, kLockOk, Released},
        {Program, StuckByte, 5, s(msg_retries_exceeded) + "0123\r\n", Released},
        {Read, StuckByte, 0, kReadOk, Released},
        {Compare, StuckByte, 6, kDiffersAt0, Released},
        {Erase, StuckByte, 0, kEraseOk, Released},
        {Lock, StuckByte, 0, kLockOk, Released},
        {Program, Signal, 130, "#", Released},
        {Read, Signal, 130, "*", Released},
        {Compare, Signal, 130, "*", Released},
    };
    for (Fault locked : {LockedLb1, LockedLb2}) {
        r.push_back({Program, locked, 5, kFailsAt0, Released});
        r.push_back({Read, locked, 0, kReadOk, Released});
        r.push_back({Compare, locked, 6, kDiffersAt0, Released});
        r.push_back({Erase, locked, 0, kEraseOk, Released});
        r.push_back({Lock, locked, 0, kLockOk, Released});
    }
    for (Op op : {Program, Read, Compare, Erase, Lock}) {
        for (Fault timer : {TimerRefusedFirst, TimerRefusedThird, IntervalNeverEnds})
            r.push_back({op, timer, 9, kTimer, Untouched});
        r.push_back({op, ChipInUse, 8, kAbsent, Untouched});
    }
    return r;
}

// --- in process

struct InProcess {
    int exit_code;
    std::string console;
    std::vector<std::uint8_t> writes;  // data-register writes
    std::map<std::string, std::vector<std::uint8_t>> files_before, files_after;
    std::vector<std::uint8_t> chip_code;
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
    const auto& code = bench.settled_memory().code;
    out.chip_code.assign(code.begin(), code.end());
    return out;
}

// --- the real executable

class FaultMatrix : public test::FakePpdev, public ::testing::WithParamInterface<Row> {
  protected:
    void put_files(const Row& row) {
        put("IMG.BIN", row.op == Op::Compare ? std::vector<std::uint8_t>(8192, 0xFF) : kImage);
        put("OUT.BIN", kOld);
    }
    test::ProcessResult run_host_level(const Row& row) {
        std::vector<std::string> args{"--cp437", "--lpt1=/dev/parport0"};
        const std::string command = command_of(row.op);  // "/XY1 NAME"
        args.push_back(command.substr(0, command.find(' ')));
        args.push_back(command.substr(command.find(' ') + 1));
        if (row.fault == Fault::ChipInUse) {
            const int held = ::open(path("CHIP.SIM.lock").c_str(), O_RDWR | O_CREAT, 0644);
            EXPECT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
            auto result = test::run_process(KELPOR_BINARY, args, dir(), fake_port_env());
            ::close(held);
            return result;
        }
        test::StartedProcess kelpor(KELPOR_BINARY, args, dir(), fake_port_env("", 1000));
        EXPECT_TRUE(kelpor.wait_for_output(row.tail)) << "the byte loop had begun";
        ::kill(kelpor.pid(), SIGINT);
        return kelpor.wait();
    }
};

TEST_P(FaultMatrix, EndsAsTheUserShouldSee) {
    const Row& row = GetParam();
    if (row.fault == Fault::ChipInUse || row.fault == Fault::Signal) {
        put_files(row);
        const auto files_before = std::map{std::pair{"IMG.BIN", contents("IMG.BIN")},
                                           std::pair{"OUT.BIN", contents("OUT.BIN")}};
        const auto result = run_host_level(row);
        EXPECT_EQ(result.exit_code, row.exit_code);
        if (row.fault == Fault::ChipInUse) {
            EXPECT_TRUE(result.out == row.tail) << "the absent-port message and help";
            EXPECT_NE(result.err.find("in use"), std::string::npos) << result.err;
        } else {
            EXPECT_TRUE(result.out.ends_with(row.tail + std::string("\r\n")))
                << "the line of marks ended, nothing more";
            EXPECT_EQ(port_record(), "data=00 released=1\n");
        }
        for (const auto& [name, bytes] : files_before)
            EXPECT_TRUE(contents(name) == bytes) << name << " lost a byte";
        return;
    }

    const InProcess out = run_in_process(row);
    EXPECT_EQ(out.exit_code, row.exit_code);
    if (row.port == Port::Untouched && row.exit_code != 1 && row.exit_code != 2)
        EXPECT_TRUE(out.console == row.tail) << ::testing::PrintToString(out.console);
    else
        EXPECT_TRUE(out.console.ends_with(row.tail)) << ::testing::PrintToString(out.console);

    const bool driven = std::any_of(out.writes.begin(), out.writes.end(),
                                    [](std::uint8_t w) { return (w & 0x10) != 0; });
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
    EXPECT_TRUE(out.files_after == expected_files) << "no file lost a byte";
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, FaultMatrix, ::testing::ValuesIn(rows()));

}  // namespace
}  // namespace kelpor
