#include "link/instructions.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "link/delay.h"
#include "link/gone_out.h"
#include "link/phases.h"
#include "link/port_lines.h"
#include "link/programmer.h"
#include "link/release.h"
#include "run/console.h"
#include "run/exit_codes.h"
#include "run/exits.h"
#include "text/hex.h"
#include "text/number.h"

namespace kelpor::link {
namespace {

using parts::Source;

// The byte a field makes of the address and the datum.
std::uint8_t field_byte(const parts::Field& f, std::uint16_t address, std::uint8_t datum) {
    switch (f.source) {
        case Source::address_high:
            return static_cast<std::uint8_t>(f.bits | (((address >> 8) << f.shift) & f.mask));
        case Source::address_low:
            return static_cast<std::uint8_t>(f.bits | (address & 0xFF));
        case Source::datum:
            return static_cast<std::uint8_t>(f.bits | datum);
        case Source::fixed:
        case Source::answer:
            break;
    }
    return f.bits;
}

// The instruction of the form for the address and the datum.
Instruction instruction_of(const parts::Form& form, std::uint16_t address, std::uint8_t datum) {
    Instruction instruction;
    instruction.length = form.length;
    for (std::size_t i = 0; i < form.length; ++i) {
        const parts::Field& f = form.fields[i];
        if (f.source == Source::answer)
            instruction.clocked_in |= static_cast<std::uint8_t>(1U << i);
        else
            instruction.bytes[i] = field_byte(f, address, datum);
    }
    return instruction;
}

// One instruction of the form sent and done, the chip's answer clocked into spi_in.
void send_form(Run& run, const parts::Form& form, std::uint16_t address, std::uint8_t datum) {
    exchange(run, instruction_of(form, address, datum));
}

const parts::Memory& memory_of(const RunState& s) {
    return s.mem_letter == 'E' ? s.part->eeprom : s.part->flash;
}

// At least `microseconds` with RESET high, a tenth more than asked for, once every instruction
// on its way is done.
void hold_reset(Run& run, std::uint32_t microseconds) {
    drop_on_the_way(run);
    const std::uint64_t us = (std::uint64_t{microseconds} * 11 + 9) / 10;
    programmer_of(run).hold(static_cast<std::uint32_t>(us));
}

std::string hex_bytes(const std::array<std::uint8_t, 3>& bytes) {
    std::string shown;
    for (const std::uint8_t b : bytes) {
        if (!shown.empty()) shown += ' ';
        shown += text::hex(b, 2);
    }
    return shown;
}

// Nothing was erased or written: the console line is ended, the note says what answered.
[[noreturn]] void not_the_part(Run& run, const std::string& why) {
    print_crlf(run);
    run.platform.note(why);
    release_and_exit(run, kExitWrongPart);
}

// The part's three signature bytes, each read with its read-signature form.
std::array<std::uint8_t, 3> read_signature(Run& run, const parts::Part& part) {
    std::array<std::uint8_t, 3> signature{};
    for (std::size_t i = 0; i < signature.size(); ++i) {
        send_form(run, part.read_signature, part.signature->addresses[i], 0);
        signature[i] = run.state.spi_in;
    }
    return signature;
}

// The slowest crystal on which the calibrated delays of a build of `cal_target` are safe for the
// part, rounded up to two figures: no SCK phase is shorter than half a calibrated iteration (H
// and a port access at least), and that must hold the part's least phase.
std::uint64_t slowest_safe_crystal_hz(const parts::Part& part, std::uint16_t cal_target) {
    const std::uint64_t per_phase = 2ULL * cal_target * 1'000'000;
    std::uint64_t hz = (part.min_sck_phase_clocks * per_phase + kCalibratedMicroseconds - 1) /
                       kCalibratedMicroseconds;
    std::uint64_t step = 1;
    while (hz / step >= 100) step *= 10;
    return (hz + step - 1) / step * step;
}

// A signature that an open or a stuck MISO line gives: the same byte, all ones or all zeros.
bool reads_as_no_chip(const std::array<std::uint8_t, 3>& signature) {
    return (signature[0] == 0x00 || signature[0] == 0xFF) && signature[1] == signature[0] &&
           signature[2] == signature[0];
}

void check_part_answers(Run& run) {
    const parts::Part& part = *run.state.part;
    const std::string name(part.name);
    const std::string check = "(is the chip powered and the cable on " + port_name(run.state) +
                              "?)" + crystal_advice(run);
    if (part.enable_answer && run.state.spi_in != *part.enable_answer)
        not_the_part(run, "no " + name + " answered the programming enable " + check);
    if (!part.signature) return;
    const std::array<std::uint8_t, 3> signature = read_signature(run, part);
    if (signature == part.signature->bytes) return;
    if (reads_as_no_chip(signature))
        not_the_part(run, "the chip's signature reads " + hex_bytes(signature) + ", as when no " +
                              name + " answers " + check);
    const std::string read = "the chip's signature " + hex_bytes(signature);
    if (const parts::Part* other = parts::part_with_signature(signature))
        not_the_part(run, read + " is an " + std::string(other->name) +
                              "'s; give --chip=" + parts::option_name(*other));
    not_the_part(run,
                 read + " is not an " + name + "'s (" + hex_bytes(part.signature->bytes) + ")");
}

// Zero bytes (fewer than an instruction's length): no instruction of any part begins with one,
// so a frame of them is none.
void send_zeros(Run& run, std::size_t count) {
    if (count == 0) return;
    Instruction zeros;
    zeros.length = static_cast<std::uint8_t>(count);
    exchange(run, zeros);
}

// The bytes that take a part of `length`-byte instructions from `sent` bytes to the start of its
// next instruction.
std::size_t to_whole_frames(std::size_t sent, std::size_t length) {
    return (length - sent % length) % length;
}

// Two parts that take the same programming enable and give the same answer to it.
bool enable_alike(const parts::Part& a, const parts::Part& b) {
    return a.enable == b.enable && a.enable_answer == b.enable_answer;
}

// The parts that answer programming enable, each enable asked once: the first part to have it.
bool asks_for_its_enable(const parts::Part& part) {
    if (!part.enable_answer) return false;
    for (const parts::Part& p : parts::all_parts()) {
        if (&p == &part) return true;
        if (enable_alike(p, part)) return false;
    }
    return false;
}

// What answered the probe: the part whose enable was answered (nullptr: none was), and the
// signature then read with its form.
struct ProbeAnswer {
    const parts::Part* asked = nullptr;
    std::array<std::uint8_t, 3> signature{};
};

// Whether a part that answers programming enable stands in the socket of the run's part, which
// gives no answer (the AT89S8252), before that part's first instruction: each such enable with
// its answer clocked in, then zero bytes to a whole number of the run's part's instructions.
// To the AT89S8252 the AT89S51's and AT89S52's AC 53 00 69 00 00 are its own enable and a frame
// of zeros, which is no instruction: it stays in step and unchanged. Where the answer comes,
// zero bytes take the answering part to the end of its own instruction, and its signature is
// read, which changes nothing either.
ProbeAnswer probe_answering_parts(Run& run) {
    const std::size_t frame = run.state.part->enable.length;
    for (const parts::Part& asked : parts::all_parts()) {
        if (!asks_for_its_enable(asked)) continue;
        send_form(run, asked.enable, 0, 0);
        const bool answered = run.state.spi_in == *asked.enable_answer;
        const std::size_t padding = to_whole_frames(asked.enable.length, frame);
        send_zeros(run, padding);
        if (!answered) continue;
        send_zeros(run, to_whole_frames(asked.enable.length + padding, asked.enable.length));
        ProbeAnswer answer{&asked};
        if (asked.signature) answer.signature = read_signature(run, asked);
        return answer;
    }
    return {};
}

}  // namespace

std::string parts_answering_as(const parts::Part* asked) {
    std::string names;
    for (const parts::Part& p : parts::all_parts())
        if (asked ? enable_alike(p, *asked) : p.enable_answer.has_value())
            names += (names.empty() ? "" : " or ") + std::string(p.name);
    return names;
}

namespace {

// "an AT89S52 answered (signature 1E 52 06)"
std::string answered_by(const parts::Part& found, const ProbeAnswer& answer) {
    return "an " + std::string(found.name) + " answered (signature " + hex_bytes(answer.signature) +
           ")";
}

// An answer with a signature no part has.
std::string answered_by_none(const ProbeAnswer& answer) {
    return "a chip answered as an " + parts_answering_as(answer.asked) +
           " does, with the signature " + hex_bytes(answer.signature) + ", which is none of theirs";
}

// An answer the run's part never gives ends the run before its first instruction.
void refuse_answering_parts(Run& run) {
    const ProbeAnswer answer = probe_answering_parts(run);
    if (!answer.asked) return;
    if (const parts::Part* found = parts::part_with_signature(answer.signature))
        not_the_part(run,
                     answered_by(*found, answer) + "; give --chip=" + parts::option_name(*found));
    not_the_part(run, answered_by_none(answer) + "; it is not an " +
                          std::string(run.state.part->name) + " either");
}

// RESET high for as long as the chip needs. port_shadow keeps RESET's level as the program holds
// it, whoever makes the lines: a file error then releases the port (ops/image_file.h).
void raise_reset(Run& run) {
    programmer_of(run).raise_reset(programming_setup(run));
    run.state.port_shadow = kReset;
}

// A byte write to `address` is going out.
void wrote(Run& run, std::uint16_t address) {
    GoneOut& gone = gone_out_of(run);
    gone.writes_to = std::max<std::uint32_t>(gone.writes_to, address + 1U);
}

// An instruction of the form that answers nothing sent and done, `gone_out` told as it goes.
template <typename GoneOutCall>
void send_change(Run& run, const parts::Form& form, std::uint8_t datum, GoneOutCall&& gone_out) {
    drop_on_the_way(run);
    gone_out(gone_out_of(run));
    send_instruction(run, instruction_of(form, 0, datum));
    drop_on_the_way(run);
}

}  // namespace

void enter_programming_mode(Run& run) {
    raise_reset(run);
    // The probe's padding is bytes, not instructions: only a programmer that takes raw bytes
    // sends it.
    if (!run.state.part->enable_answer && capabilities_of(run).raw_bytes)
        refuse_answering_parts(run);
    send_form(run, run.state.part->enable, 0, 0);
    check_part_answers(run);
}

// The probe is bytes: a programmer that takes only whole instructions is never asked to find
// the part (the host refuses --chip=auto for one).
void find_chip_part(Run& run) {
    raise_reset(run);
    const ProbeAnswer answer = probe_answering_parts(run);
    release_port(run);
    const parts::Part& taken = *run.state.part;
    if (!answer.asked) {
        run.platform.note("--chip=auto: no " + parts_answering_as(nullptr) +
                          " answered the programming enable; an " + std::string(taken.name) +
                          " is assumed" +
                          (taken.signature ? "" : " (it has no signature to read)"));
        return;
    }
    const parts::Part* found = parts::part_with_signature(answer.signature);
    if (!found) {
        run.platform.note("--chip=auto: " + answered_by_none(answer));
        exit_program(run, kExitWrongPart);
    }
    run.state.part = found;
    run.platform.note("--chip=auto: " + answered_by(*found, answer));
}

ChipAnswer ask_chip(Run& run) {
    raise_reset(run);
    const ProbeAnswer probe = probe_answering_parts(run);
    ChipAnswer answer{.asked = probe.asked, .signature = probe.signature, .lock_bits = {}};
    const parts::Part* found = probe.asked ? parts::part_with_signature(probe.signature) : nullptr;
    if (found && found->read_lock.form.length != 0) {
        send_form(run, found->read_lock.form, 0, 0);
        answer.lock_bits =
            static_cast<std::uint8_t>((run.state.spi_in >> found->read_lock.lowest) & 0x07);
    }
    release_port(run);
    return answer;
}

std::string crystal_advice(Run& run) {
    const RunState& s = run.state;
    if (capabilities_of(run).own_sck) return "";
    const std::string part(s.part->name);
    if (const std::uint32_t xtal_hz = run.platform.crystal_hz(); xtal_hz != 0)
        return "; the SCK phases are timed for a " + text::megahertz(xtal_hz) +
               " crystal (--xtal): check that it is the chip's";
    std::string advice = "; on a crystal below about " +
                         text::megahertz(slowest_safe_crystal_hz(*s.part, s.cal_target)) +
                         " the default timing is too fast for an " + part +
                         ": give --xtal=FREQ (the chip's crystal)";
    if (s.cal_target <= kSlowCalTarget) return advice;
    return advice + " or use kelpor-slow (from about " +
           text::megahertz(slowest_safe_crystal_hz(*s.part, kSlowCalTarget)) + ")";
}

std::string port_name(const RunState& s) {
    for (std::size_t i = 0; i < s.lpt_base.size(); ++i)
        if (s.lpt_base[i] == s.data_port) return "LPT" + std::to_string(i + 1);
    return "its port";
}

// What is on its way goes through with the release, its answers dropped: a signal lets through
// the release that follows a verdict, so it must let through what the release waits for too.
void release_port(Run& run) {
    programmer_of(run).release();
    on_the_way_of(run).clear();
}

void read_memory_byte(Run& run) { send_form(run, memory_of(run.state).read, run.state.address, 0); }

std::uint16_t page_read_size(Run& run) {
    return capabilities_of(run).pages ? memory_of(run.state).page_read.size : 0;
}

void read_memory_page(Run& run) {
    const parts::PageRead& page = memory_of(run.state).page_read;
    Instruction instruction = instruction_of(page.form, run.state.address, 0);
    instruction.page_in = page.size;
    exchange(run, instruction);
}

void write_memory_byte(Run& run, std::uint8_t data) {
    const std::uint16_t address = run.state.address;
    drop_on_the_way(run);
    wrote(run, address);
    send_instruction(run, instruction_of(memory_of(run.state).write, address, data));
    drop_on_the_way(run);
}

void send_read_ahead(Run& run) {
    send_instruction(
        run, instruction_of(memory_of(run.state).read, on_the_way_of(run).ahead_address, 0));
}

void send_write_ahead(Run& run, std::uint8_t data) {
    const std::uint16_t address = on_the_way_of(run).ahead_address;
    wrote(run, address);
    send_instruction(run, instruction_of(memory_of(run.state).write, address, data));
}

void send_checked_write_ahead(Run& run, std::uint8_t data, bool write) {
    const parts::Memory& memory = memory_of(run.state);
    const std::uint16_t address = on_the_way_of(run).ahead_address;
    const CheckedWrite checked{
        .write = write ? instruction_of(memory.write, address, data) : Instruction{},
        .read_back = instruction_of(memory.read, address, 0),
        .expected = data,
        .read_backs = kRetryBudget - 1,
        .first_read_back_ns = run.state.part->write_ns};
    if (write) wrote(run, address);
    send_checked_write(run, checked);
}

void send_chip_erase(Run& run) {
    const parts::Part& part = *run.state.part;
    send_change(run, part.erase, 0, [](GoneOut& gone) { gone.erase = true; });
    if (part.erase_holds_reset) hold_reset(run, part.erase_us);
    gone_out_of(run).erase_over = true;
}

void send_write_lock_bits(Run& run, std::uint8_t lock_byte) {
    const parts::Part& part = *run.state.part;
    send_change(run, part.write_lock, lock_byte, [](GoneOut& gone) { ++gone.lock_writes; });
    if (part.lock_write_us != 0) hold_reset(run, part.lock_write_us);
}

}  // namespace kelpor::link
