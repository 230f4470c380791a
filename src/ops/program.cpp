#include <string>

#include "base/console.h"
#include "base/exits.h"
#include "base/messages.h"
#include "link/instructions.h"
#include "link/release.h"
#include "ops/crc16.h"
#include "ops/image_file.h"
#include "ops/operations.h"
#include "ops/steps.h"
#include "text/hex.h"

namespace kelpor::ops {
namespace {

// Polls the byte just written until it reads back as expected_byte. The budget, kRetryBudget
// (80), is decremented before every read-back, so at most 79 read-backs are made.
bool byte_reads_back(Run& run) {
    RunState& s = run.state;
    for (;;) {
        if (--s.retries_left == 0) return false;
        link::read_memory_byte(run);
        if (s.spi_in == s.expected_byte) return true;
    }
}

// The first byte of the run that never read back as written, reading FFh or 00h: perhaps no
// chip answers, or a lock bit keeps it from being written.
void note_first_byte_failed(Run& run) {
    const RunState& s = run.state;
    if (s.address != 0 || (s.spi_in != 0xFF && s.spi_in != 0x00)) return;
    run.platform.note("the first byte never read back as written (it read " +
                      text::hex_h(s.spi_in, 2) + "): a lock bit may keep it from being written " +
                      "(/ZZ1 clears them), or " + no_answer_advice(s));
}

[[noreturn]] void verify_failed(Run& run) {
    print_text(run, msg_retries_exceeded);
    print_hex_word(run, run.state.address);
    print_crlf(run);
    note_first_byte_failed(run);
    link::release_and_exit(run, kExitVerifyFailed);
}

// A part whose byte write only takes bits from 1 to 0 is erased first, so that every byte can
// take its value.
void erase_before_programming(Run& run) {
    const parts::Part& part = *run.state.part;
    if (!part.erase_before_write) return;
    run.platform.note("the " + std::string(part.name) + " is erased first (" +
                      std::to_string(part.erase_us / 1000) +
                      " ms): its flash cannot rewrite a byte without an erase");
    link::send_chip_erase(run);
}

// After that erase an FFh byte is already what the image holds; it is read back all the same.
bool left_as_erased(const RunState& s) {
    return s.part->erase_before_write && s.expected_byte == 0xFF;
}

}  // namespace

void program_operation(Run& run) {
    RunState& s = run.state;
    begin_with_image_file(run);
    erase_before_programming(run);
    for (s.address = 0; s.address < s.byte_count;) {
        s.expected_byte = s.image_buffer[s.address];
        s.retries_left = kRetryBudget;
        if (!left_as_erased(s)) link::write_memory_byte(run, s.expected_byte);
        if (!byte_reads_back(run)) verify_failed(run);
        advance_address(run, '#');
    }
    print_cr(run);
    print_text(run, msg_programming_ok);
    report_crc16(run);
    link::release_and_exit(run);
}

}  // namespace kelpor::ops
