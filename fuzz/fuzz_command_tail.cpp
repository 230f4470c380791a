// Fuzzes the command tail: the whole program on a machine with a simulated chip behind every
// printer port and a few image files, held to the run rules and, when the run says it did its
// work, checked against what the chip and the files hold afterwards, and against the file the
// host is told the tail names.
//
// Input: the tail up to and including its first CR (a CR is added when there is none; the
// empty input is the empty tail). Bytes after the CR set up the machine:
//   1st: bit 0-5 open, read, create, write fail, writes are short, a close fails;
//        bit 6-7 refuse event request none, 1st, 9th, 16th
//   2nd: bit 0-3 LPT1-4 absent; bit 4 no chip; bit 5 a stuck code byte (3rd, 4th: where);
//        bit 6 the chips hold a pattern; bit 7 the chips have LB1 and LB2 programmed
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "command/command_line.h"
#include "fuzz_machine.h"
#include "images.h"
#include "oracle.h"
#include "run/messages.h"

namespace kelpor::fuzz {
namespace {

std::uint8_t byte_at(std::span<const std::uint8_t> bytes, std::size_t i) {
    return i < bytes.size() ? bytes[i] : 0;
}

Scenario scenario_from(std::span<const std::uint8_t> setup) {
    Scenario sc;
    const std::uint8_t faults = byte_at(setup, 0), machine = byte_at(setup, 1);
    sc.faults.open = (faults & 0x01) != 0;
    sc.faults.read = (faults & 0x02) != 0;
    sc.faults.create = (faults & 0x04) != 0;
    sc.faults.write = (faults & 0x08) != 0;
    if ((faults & 0x10) != 0) sc.faults.short_write = 1000;  // short of either memory's size
    sc.faults.close = (faults & 0x20) != 0;
    constexpr int kRefused[] = {0, 1, 9, 16};
    sc.refuse_request = kRefused[faults >> 6];
    for (std::size_t i = 0; i < 4; ++i) sc.port_present[i] = ((machine >> i) & 1) == 0;
    sc.chip_config.nochip = (machine & 0x10) != 0;
    if ((machine & 0x20) != 0)
        sc.chip_config.stuck =
            static_cast<std::uint16_t>((byte_at(setup, 2) | (byte_at(setup, 3) << 8)) & 0x1FFF);
    if ((machine & 0x40) != 0) sc.chip_memory = test::patterned_chip(13, 29);
    if ((machine & 0x80) != 0) sc.chip_memory.lock = 0x3F;
    return sc;
}

std::size_t lpt_of(std::uint16_t data_port) {
    return static_cast<std::size_t>(std::find(kPortBases.begin(), kPortBases.end(), data_port) -
                                    kPortBases.begin());
}

void expect_equal(std::span<const std::uint8_t> got, std::span<const std::uint8_t> want,
                  const std::string& what) {
    if (!std::equal(got.begin(), got.end(), want.begin(), want.end()))
        fail(what + " differs after a run that said it succeeded");
}

void expect_crc(const test::RunRules& shown, std::span<const std::uint8_t> bytes) {
    if (printed_crc(shown) != reference_crc16(bytes)) fail("the printed CRC is not the image's");
}

// A run that said it did its work: the chip and the files must show it.
void check_work_done(FuzzMachine& m, const test::Outcome& out, const Scenario& sc,
                     const std::vector<std::uint8_t>& file_before) {
    const RunState& s = out.state();
    const test::RunRules& shown = m.shown();
    if (out.exit_code != 0 || !shown.data_port()) return;
    const std::size_t lpt = lpt_of(*shown.data_port());
    const sim::ChipMemory before = sc.chip_memory;
    const sim::ChipMemory& now = m.settled_memory(lpt);
    const bool flash = s.mem_letter == 'F';
    using Bytes = std::span<const std::uint8_t>;
    const Bytes region_before = flash ? Bytes(before.code) : Bytes(before.data);
    const Bytes real = flash ? Bytes(now.code) : Bytes(now.data);
    const bool nochip = sc.chip_config.nochip;
    if (nochip && now != before) fail("the chip changed with nothing behind the port");
    // With no chip the line floats high, and with LB2 the chip answers FFh: either way the
    // program reads FFh everywhere.
    const std::vector<std::uint8_t> floating(real.size(), 0xFF);
    const bool unreadable = nochip || (before.lock & 0x40) == 0;
    const Bytes region = unreadable ? Bytes(floating) : real;
    const std::size_t n = std::min<std::size_t>(file_before.size(), s.image_size);
    const std::span<const std::uint8_t> image = std::span(file_before).first(n);
    switch (s.op_letter) {
        case 'P':
            if (!shown.printed(msg_programming_ok)) return;
            expect_equal(region.first(n), image, "the programmed memory");
            expect_equal(real.subspan(n), region_before.subspan(n), "memory past the image");
            if (!(flash ? now.data == before.data : now.code == before.code))
                fail("programming changed the other memory");
            expect_crc(shown, image);
            break;
        case 'C':
            if (!shown.printed(msg_compare_ok)) return;
            expect_equal(region.first(n), image, "the compared memory");
            expect_crc(shown, image);
            break;
        case 'R': {
            if (!shown.printed(msg_operation_completed)) return;
            expect_equal(m.platform.files.at(test::file_name_of(s).value()), region,
                         "the file read");
            expect_crc(shown, region);
            break;
        }
        case 'Z':
            if (!nochip && now != sim::ChipMemory::blank())
                fail("the chip is not blank after an erase");
            break;
        case 'L': {
            constexpr std::uint8_t kLock[] = {0x7F, 0x3F, 0x1F};
            const auto want = static_cast<std::uint8_t>(before.lock & kLock[s.mem_letter - '1']);
            if (!nochip && now.lock != want) fail("the lock byte is not the level asked for");
            break;
        }
        default:
            break;
    }
}

// The file the host learns of before the run (to keep a chip's trace and log off it) is the
// file the run used: every file error and every program, read or compare that ran used one.
void check_file_named_before(const test::Outcome& out, const std::string& tail) {
    const RunState& s = out.state();
    const bool operation = s.op_letter == 'P' || s.op_letter == 'R' || s.op_letter == 'C';
    const bool used_a_file =
        (out.exit_code >= 1 && out.exit_code <= 6) || (out.exit_code == 0 && operation);
    const std::vector<std::uint8_t> bytes(tail.begin(), tail.end());
    if (used_a_file && command::preview_command(bytes).file != test::file_name_of(s))
        fail("the file the tail names is not the file the run used");
}

}  // namespace
}  // namespace kelpor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelpor;
    using namespace kelpor::fuzz;
    const std::span<const std::uint8_t> input(data, size);
    const auto cr = std::find(input.begin(), input.end(), std::uint8_t{'\r'});
    const std::span<const std::uint8_t> setup =
        cr == input.end() ? std::span<const std::uint8_t>()
                          : input.subspan(static_cast<std::size_t>(cr - input.begin()) + 1);
    const Scenario sc = scenario_from(setup);

    FuzzMachine machine(sc);
    test::FileMap& files = machine.platform.files;
    files["X.BIN"] = test::pattern(300, 31);
    files["TEMP.BIN"] = test::pattern(513, 5);
    files["BIG.BIN"] = test::pattern(8200, 3);
    files["E.BIN"] = {};
    files["1"] = {0x00};
    const test::FileMap files_before = files;

    std::string tail(input.begin(), cr);
    if (size != 0) tail.push_back('\r');
    const test::Outcome out = machine.run(tail);
    const auto it = files_before.find(test::file_name_of(out.state()).value());
    check_work_done(machine, out, sc,
                    it == files_before.end() ? std::vector<std::uint8_t>() : it->second);
    check_file_named_before(out, tail);
    return 0;
}
