#include "ops/gone_out_note.h"

#include <cstddef>
#include <string>

#include "link/gone_out.h"
#include "text/hex.h"

namespace kelpor::ops {
namespace {

// "LB1", "LB1 and LB2", "LB1, LB2 and LB3".
std::string lock_bit_names(std::size_t count) {
    std::string names;
    for (std::size_t i = 1; i <= count; ++i)
        names += (i == 1 ? "" : i == count ? " and " : ", ") + ("LB" + std::to_string(i));
    return names;
}

// The lock bits that the level's lock writes gone out program: the last write of level n leaves
// LB1 to LBn programmed, and each write before it one bit fewer (the AT89S8252 takes one write,
// the AT89S51 and AT89S52 one a bit).
std::string lock_bits_gone_out(const RunState& s, std::size_t writes) {
    const std::size_t level = static_cast<std::size_t>(s.mem_letter - '0');
    const std::size_t count = s.part->lock_levels[level - 1].count;
    const std::size_t bits = level - count + writes;
    return lock_bit_names(bits) +
           " had gone out to the chip before the run ended: " + (bits == 1 ? "it" : "they") +
           " may be programmed (/ZZ1 clears " + (bits == 1 ? "it" : "them") + ")";
}

// The byte writes from the byte being programmed on, which were not yet read back.
std::string writes_gone_out(std::uint16_t first, std::uint32_t to) {
    const auto last = static_cast<std::uint16_t>(to - 1);
    if (last == first)
        return "the write of " + text::hex_h(first, 4) +
               " had gone out to the chip before the run ended: that byte may be programmed";
    return "the writes of " + text::hex_h(first, 4) + " to " + text::hex_h(last, 4) +
           " had gone out to the chip before the run ended: those bytes may be programmed";
}

}  // namespace

std::string gone_out_text(Run& run) {
    const RunState& s = run.state;
    const link::GoneOut& gone = link::gone_out_of(run);
    if (gone.erase && !gone.erase_over) {
        const std::string erase = "the chip erase had gone out to the chip before the run ended";
        if (!s.part->erase_holds_reset) return erase + ": the chip may be erased";
        return erase + ", and RESET fell before its " + std::to_string(s.part->erase_us / 1000) +
               " ms were over: the chip may be erased in part";
    }
    if (gone.lock_writes != 0) return lock_bits_gone_out(s, gone.lock_writes);
    const bool writes = gone.writes_to > s.address;
    if (!gone.erase) return writes ? writes_gone_out(s.address, gone.writes_to) : std::string();
    if (!writes) return "the chip was erased before the run ended";
    return "the chip was erased, and " + writes_gone_out(s.address, gone.writes_to);
}

GoneOutNote::~GoneOutNote() {
    if (dismissed_ || std::uncaught_exceptions() <= unwinding_) return;
    try {
        if (const std::string text = gone_out_text(run_); !text.empty()) run_.platform.note(text);
    } catch (...) {
        // The run is ending already; the note is lost with it.
    }
}

}  // namespace kelpor::ops
