// What has gone out to the chip that changes it: for a run that ends (a signal, a timeout, a
// device that fails) before its operation could say what it did (ops/gone_out_note.h). An
// instruction counts from the moment it begins to be sent, so that one the chip took as the run
// ended is never left out: on the lines the chip takes it with its last bit's rise, before the
// send is over, and a programmer of its own clock may take it whatever became of its answer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "run/run_state.h"

namespace kelpor::link {

struct GoneOut {
    bool erase = false;
    bool erase_over = false;      // and the wait the part needs RESET held through, if any
    std::size_t lock_writes = 0;  // of the part's lock bytes, in the order of their level
    std::uint32_t writes_to = 0;  // one past the highest address whose byte write has gone out
};

GoneOut& gone_out_of(Run& run);

}  // namespace kelpor::link
