/*
 * Builds the advice for a chip that seems not to answer, as strings the caller prints; the note on
 * uniform reads embeds the same advice.
 */
#include <string>

#include "link/instructions.h"
#include "ops/steps.h"
#include "text/hex.h"

namespace kelpor::ops {

// Ends without punctuation because callers append link::crystal_advice straight after it.
std::string no_answer_advice(const RunState& s) {
    return "no chip seems to answer on " + link::port_name(s) +
           "; check the chip's power, that its crystal runs, its RESET network, the cable and "
           "--chip";
}

std::string uniform_read_note(Run& run, std::uint8_t read) {
    const RunState& s = run.state;
    if (read != 0xFF && read != 0x00) return {};
    const std::string seen = "every byte read is " + text::hex_h(read, 2) + ": ";
    if (read == 0x00) return seen + no_answer_advice(s) + link::crystal_advice(run);
    // Unlike 00h, FFh gets no crystal advice.
    return seen + "the chip is blank or locked with LB2, or " + no_answer_advice(s);
}

}  // namespace kelpor::ops
