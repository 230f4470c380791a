/*
 * Asks the chip in the socket what it is and ends the run with one of three verdicts. The
 * operation calls link::ask_chip once, and what comes back picks the branch: no enable answered, a
 * signature that matches a part, or one that matches none. The helpers before it only build the
 * text, from the run state and that answer. Each branch tells its line first and then calls
 * exit_program, so control never falls from one verdict into the next.
 */
#include <string>

#include "link/instructions.h"
#include "ops/operations.h"
#include "ops/steps.h"
#include "run/exit_codes.h"
#include "run/exits.h"
#include "text/hex.h"

namespace kelpor::ops {
namespace {

std::string hex_bytes(const std::array<std::uint8_t, 3>& bytes) {
    std::string shown;
    for (const std::uint8_t b : bytes) shown += (shown.empty() ? "" : " ") + text::hex(b, 2);
    return shown;
}

// "none programmed", "LB1 programmed", "LB1 and LB2 programmed", "LB1, LB2 and LB3 programmed"
std::string lock_bits_shown(std::uint8_t bits) {
    std::string names[3];
    int count = 0;
    // Bits above bit 2 are ignored. Names are packed from index 0 whatever gaps the bits have: 05h
    // gives LB1 and LB3 with a count of 2, shown as "LB1 and LB3 programmed".
    for (int n = 0; n < 3; ++n)
        if ((bits >> n) & 1) names[count++] = "LB" + std::to_string(n + 1);
    if (count == 0) return "none programmed";
    std::string shown = names[0];
    for (int i = 1; i < count; ++i) shown += (i + 1 == count ? " and " : ", ") + names[i];
    return shown + " programmed";
}

// "LPT1: an AT89S52, signature 1E 52 06; lock bits: none programmed"
std::string part_found(const RunState& s, const parts::Part& part, const link::ChipAnswer& a) {
    std::string line = link::port_name(s) + ": an " + std::string(part.name) + ", signature " +
                       hex_bytes(a.signature);
    // An empty optional drops the whole clause, so a part without a lock read is not reported as
    // "none programmed".
    if (a.lock_bits) line += "; lock bits: " + lock_bits_shown(*a.lock_bits);
    return line;
}

// The port's digit in a command: "1" for LPT1.
std::string port_digit(const RunState& s) {
    for (std::size_t i = 0; i < s.lpt_base.size(); ++i)
        if (s.lpt_base[i] == s.data_port) return std::to_string(i + 1);
    // Reached when no entry of lpt_base equals data_port, so that the command shown still has a
    // digit.
    return "1";
}

std::string none_answered(const RunState& s) {
    return link::port_name(s) + ": no " + link::parts_answering_as(nullptr) +
           " answered the programming enable. What is left is an AT89S8252 (it has no signature "
           "to read) or an empty socket; a compare (/CF" +
           port_digit(s) + " FILE) with an image known to be in the chip tells which";
}

}  // namespace

void identify_operation(Run& run) {
    const link::ChipAnswer answer = link::ask_chip(run);
    const RunState& s = run.state;
    // Tested before the signature is looked at: past this branch answer.asked is not null, which
    // the last message relies on.
    if (!answer.asked) {
        run.platform.tell(none_answered(s));
        run.platform.note(no_answer_advice(s) + link::crystal_advice(run));
        exit_program(run, kExitNoAnswer);
    }
    if (const parts::Part* found = parts::part_with_signature(answer.signature)) {
        run.platform.tell(part_found(s, *found, answer));
        exit_program(run, kExitOk);
    }
    run.platform.tell(link::port_name(s) + ": a chip answered as an " +
                      link::parts_answering_as(answer.asked) + " does, with the signature " +
                      hex_bytes(answer.signature) + ", which is none of theirs");
    exit_program(run, kExitWrongPart);
}

}  // namespace kelpor::ops
