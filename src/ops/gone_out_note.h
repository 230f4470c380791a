// What an operation had sent the chip, said where the run ends before the operation could say
// it (a signal, a timeout, a device that fails: the platform's terminate, whose ProgramExit
// unwinds the run): the erase and whether RESET was held through it, the lock bits, and the byte
// writes not yet read back as written, with what the chip may be left with. A note beside the
// console (Platform::note), as a failed verify notes the writes sent ahead of its byte.
//
// A scope guard: the operation makes one before it first drives the chip and dismisses it
// where it says what it did itself, before its verdict and where a failed verify notes it.
#pragma once

#include <exception>
#include <string>

#include "run/run_state.h"

namespace kelpor::ops {

// What had gone out (link::GoneOut) and is not yet known to be done; empty for nothing.
std::string gone_out_text(Run& run);

class GoneOutNote {
  public:
    explicit GoneOutNote(Run& run) : run_(run), unwinding_(std::uncaught_exceptions()) {}
    ~GoneOutNote();
    GoneOutNote(const GoneOutNote&) = delete;
    GoneOutNote& operator=(const GoneOutNote&) = delete;
    GoneOutNote(GoneOutNote&&) = delete;
    GoneOutNote& operator=(GoneOutNote&&) = delete;

    void dismiss() { dismissed_ = true; }

  private:
    Run& run_;
    int unwinding_;  // exceptions in flight when it was made
    bool dismissed_ = false;
};

}  // namespace kelpor::ops
