#include "link/instructions.h"

#include <array>
#include <cstddef>
#include <string>

#include "base/console.h"
#include "base/exit_codes.h"
#include "link/delay.h"
#include "link/event_wait.h"
#include "link/phases.h"
#include "link/port_lines.h"
#include "link/release.h"
#include "link/spi.h"
#include "text/hex.h"

namespace kelpor::link {
namespace {

using parts::Source;

void send(Run& run, std::uint8_t byte) {
    run.state.spi_out = byte;
    spi_send_byte(run);
}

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

// One instruction of the form: each byte sent, and the chip's answer clocked into spi_in.
void send_form(Run& run, const parts::Form& form, std::uint16_t address, std::uint8_t datum) {
    for (std::size_t i = 0; i < form.length; ++i) {
        const parts::Field& f = form.fields[i];
        if (f.source == Source::answer)
            spi_receive_byte(run);
        else
            send(run, field_byte(f, address, datum));
    }
}

const parts::Memory& memory_of(const RunState& s) {
    return s.mem_letter == 'E' ? s.part->eeprom : s.part->flash;
}

// At least `microseconds` with the lines as they stand, a tenth more than asked for, timed by
// the platform's event wait rather than by the calibrated loop alone: the loop can run faster
// than it did when it was calibrated (a core no longer shared, a clock speeding up), and an
// erase cut short by RESET's fall is not seen until the chip is read. Each iteration is a unit
// delay and a port write (SCK low already), so that a signal still ends the run there. Where the
// platform refuses the wait, the calibrated count of iterations stands in; where the interval
// never ends, the wait gives up after a hundred times that count.
void wait_cycle(Run& run, std::uint32_t microseconds) {
    RunState& s = run.state;
    const std::uint64_t us = (std::uint64_t{microseconds} * 11 + 9) / 10;
    const std::uint64_t counted =
        (us * s.cal_target + kCalibratedMicroseconds - 1) / kCalibratedMicroseconds;
    s.timer_flag = 0;
    if (!run.platform.request_event_wait(static_cast<std::uint32_t>(us), s.timer_flag)) {
        for (std::uint64_t i = 0; i < counted; ++i) {
            unit_delay(run);
            sck_low(run);
        }
        return;
    }
    PendingEventWait pending(run);
    for (std::uint64_t i = 0; (s.timer_flag.load() & kEventWaitEnded) == 0 && i < 100 * counted;
         ++i) {
        unit_delay(run);
        sck_low(run);
    }
    if ((s.timer_flag.load() & kEventWaitEnded) != 0) pending.ended();
}

std::string hex_bytes(const std::array<std::uint8_t, 3>& bytes) {
    std::string shown;
    for (const std::uint8_t b : bytes) {
        if (!shown.empty()) shown += ' ';
        shown += text::hex(b, 2);
    }
    return shown;
}

// "LPT1", the port the run drives.
std::string port_name(const RunState& s) {
    for (std::size_t i = 0; i < s.lpt_base.size(); ++i)
        if (s.lpt_base[i] == s.data_port) return "LPT" + std::to_string(i + 1);
    return "its port";
}

// Nothing was erased or written: the console line is ended, the note says what answered.
[[noreturn]] void not_the_part(Run& run, const std::string& why) {
    print_crlf(run);
    run.platform.note(why);
    release_and_exit(run, kExitWrongPart);
}

void check_part_answers(Run& run) {
    const parts::Part& part = *run.state.part;
    const std::string name(part.name);
    if (part.enable_answer && run.state.spi_in != *part.enable_answer)
        not_the_part(run, "no " + name + " answered the programming enable (is the chip powered " +
                              "and the cable on " + port_name(run.state) + "?)");
    if (!part.signature) return;
    std::array<std::uint8_t, 3> signature{};
    for (std::size_t i = 0; i < signature.size(); ++i) {
        send_form(run, part.read_signature, part.signature->addresses[i], 0);
        signature[i] = run.state.spi_in;
    }
    if (signature == part.signature->bytes) return;
    const std::string read = "the chip's signature " + hex_bytes(signature);
    if (const parts::Part* other = parts::part_with_signature(signature))
        not_the_part(run, read + " is an " + std::string(other->name) +
                              "'s; give --chip=" + parts::option_name(*other));
    not_the_part(run,
                 read + " is not an " + name + "'s (" + hex_bytes(part.signature->bytes) + ")");
}

}  // namespace

void enter_programming_mode(Run& run) {
    run.state.port_shadow = kReset;
    write_shadow(run);
    time_sck_phases(run);
    long_delay(run);
    send_form(run, run.state.part->enable, 0, 0);
    check_part_answers(run);
}

void release_port(Run& run) {
    run.platform.port_out(run.state.data_port, 0x00);
    long_delay(run);
}

void read_memory_byte(Run& run) { send_form(run, memory_of(run.state).read, run.state.address, 0); }

void write_memory_byte(Run& run, std::uint8_t data) {
    send_form(run, memory_of(run.state).write, run.state.address, data);
}

void send_chip_erase(Run& run) {
    const parts::Part& part = *run.state.part;
    send_form(run, part.erase, 0, 0);
    if (part.erase_holds_reset) wait_cycle(run, part.erase_us);
}

void send_write_lock_bits(Run& run, std::uint8_t lock_byte) {
    const parts::Part& part = *run.state.part;
    send_form(run, part.write_lock, 0, lock_byte);
    if (part.lock_write_us != 0) wait_cycle(run, part.lock_write_us);
}

}  // namespace kelpor::link
