#include <algorithm>
#include <string>

#include "link/instructions.h"
#include "link/programmer.h"
#include "link/release.h"
#include "ops/crc16.h"
#include "ops/gone_out_note.h"
#include "ops/image_file.h"
#include "ops/operations.h"
#include "ops/steps.h"
#include "run/console.h"
#include "run/exits.h"
#include "run/messages.h"
#include "text/hex.h"

namespace kelpor::ops {
namespace {

// After the erase that a part whose byte write only clears bits gets first, an FFh byte is
// already what the image holds; it is read back all the same.
bool left_as_erased(const RunState& s, std::uint8_t byte) {
    return s.part->erase_before_write && byte == 0xFF;
}

// The bytes from ahead_address on put on their way, as far as the programmer takes them: each
// one's write (unless it is left as erased, or was sent before), then its first read-back. On
// the lines each is done as it is sent: the write, then the read-back, as one byte after
// another.
void send_ahead(Run& run) {
    const RunState& s = run.state;
    link::OnTheWay& ahead = link::on_the_way_of(run);
    while (ahead.ahead_address < s.byte_count && link::room_on_the_way(run)) {
        const std::uint8_t byte = s.image_buffer[ahead.ahead_address];
        if (ahead.written_to == ahead.ahead_address) {
            ++ahead.written_to;
            ahead.writes_sent_to = std::max(ahead.writes_sent_to, ahead.written_to);
            if (!left_as_erased(s, byte)) {
                link::send_write_ahead(run, byte);
                continue;
            }
        }
        link::send_read_ahead(run);
        ++ahead.ahead_address;
    }
}

// Reads back the byte at address until it reads as expected_byte. The budget, kRetryBudget
// (80), is decremented before every read-back, so at most 79 are made. The first was sent
// ahead; where it does not match, what was sent after it is let through unseen, the byte is
// polled one read-back at a time, and once it matches, the bytes after it are sent again, each
// write with its read-back: a write that came while this byte's write was still running was
// ignored by the chip. (A read-back that matches shows the write over: during its cycle the
// chip answers with bit 7 inverted.) So each byte's read-backs are counted as one instruction at
// a time would count them.
bool byte_reads_back(Run& run) {
    RunState& s = run.state;
    --s.retries_left;
    send_ahead(run);
    link::take_answer(run);
    if (s.spi_in == s.expected_byte) return true;
    link::drop_on_the_way(run);
    link::OnTheWay& ahead = link::on_the_way_of(run);
    ahead.ahead_address = static_cast<std::uint16_t>(s.address + 1);
    ahead.written_to = ahead.ahead_address;
    for (;;) {
        if (--s.retries_left == 0) return false;
        link::read_memory_byte(run);
        if (s.spi_in == s.expected_byte) return true;
    }
}

// Where the programmer reads each byte back itself (Capabilities::checks_writes): every byte's
// write and read-backs go as one checked write, sent ahead as far as the programmer takes them,
// and their answers are taken in order. The programmer has the program's budget of 79
// read-backs a byte and writes nothing after a byte that never read back, so the marks, the
// failing address and the byte it read are those of one byte after another on the lines.
bool checked_byte_reads_back(Run& run) {
    const RunState& s = run.state;
    link::OnTheWay& ahead = link::on_the_way_of(run);
    while (ahead.ahead_address < s.byte_count && link::room_on_the_way(run)) {
        const std::uint8_t byte = s.image_buffer[ahead.ahead_address];
        link::send_checked_write_ahead(run, byte, !left_as_erased(s, byte));
        ++ahead.ahead_address;
    }
    return link::take_checked_write(run).matched;
}

// Writes sent ahead of the byte that failed may have been taken by the chip; the user hears
// which. Never on the lines, where nothing is sent ahead of a byte's read-back.
void note_written_ahead(Run& run) {
    const RunState& s = run.state;
    const std::uint16_t sent_to = link::on_the_way_of(run).writes_sent_to;
    const auto first = static_cast<std::uint16_t>(s.address + 1);
    if (sent_to <= first) return;
    const auto last = static_cast<std::uint16_t>(sent_to - 1);
    run.platform.note("the writes of " + text::hex_h(first, 4) +
                      (last == first ? "" : " to " + text::hex_h(last, 4)) +
                      " had gone out to the chip before " + text::hex_h(s.address, 4) +
                      " failed: those bytes may be programmed too");
}

// The first byte of the run that never read back as written, reading FFh or 00h: perhaps no
// chip answers, or a lock bit keeps it from being written.
void note_first_byte_failed(Run& run) {
    const RunState& s = run.state;
    if (s.address != 0 || (s.spi_in != 0xFF && s.spi_in != 0x00)) return;
    run.platform.note("the first byte never read back as written (it read " +
                      text::hex_h(s.spi_in, 2) + "): a lock bit may keep it from being written " +
                      "(/ZZ1 clears them), or " + no_answer_advice(s) + link::crystal_advice(run));
}

[[noreturn]] void verify_failed(Run& run, GoneOutNote& gone_out) {
    gone_out.dismiss();
    print_text(run, msg_retries_exceeded);
    print_hex_word(run, run.state.address);
    print_crlf(run);
    note_first_byte_failed(run);
    note_written_ahead(run);
    link::release_and_exit(run, kExitVerifyFailed);
}

// A part whose byte write only takes bits from 1 to 0 is erased first, so that every byte can
// take its value. The user hears so before the progress line begins.
void note_erase_first(Run& run) {
    const parts::Part& part = *run.state.part;
    if (!part.erase_before_write) return;
    run.platform.note("the " + std::string(part.name) + " is erased first (" +
                      std::to_string(part.erase_us / 1000) +
                      " ms): its flash cannot rewrite a byte without an erase");
}

void erase_before_programming(Run& run) {
    if (run.state.part->erase_before_write) link::send_chip_erase(run);
}

}  // namespace

void program_operation(Run& run) {
    RunState& s = run.state;
    GoneOutNote gone_out(run);
    load_with_header(run);
    note_erase_first(run);
    start_progress(run);
    erase_before_programming(run);
    link::OnTheWay& ahead = link::on_the_way_of(run);
    ahead.ahead_address = 0;
    ahead.written_to = 0;
    ahead.writes_sent_to = 0;
    const bool checked = link::capabilities_of(run).checks_writes;
    for (s.address = 0; s.address < s.byte_count;) {
        s.expected_byte = s.image_buffer[s.address];
        s.retries_left = kRetryBudget;
        if (!(checked ? checked_byte_reads_back(run) : byte_reads_back(run)))
            verify_failed(run, gone_out);
        advance_address(run, '#');
    }
    gone_out.dismiss();
    print_cr(run);
    print_text(run, msg_programming_ok);
    report_crc16(run);
    link::release_and_exit(run);
}

}  // namespace kelpor::ops
