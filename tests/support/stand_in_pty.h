// The pseudo-terminal a stand-in programmer answers on: its master side raw and non-blocking
// for the stand-in, its slave side (`path`) for the program under test, and held open, so that
// the terminal does not hang up between the programs that open it.
#pragma once

#include <string>

#include "sys/posix.h"

namespace kelpor::test {

struct StandInPty {
    // `who` names the stand-in in the failure thrown where no pseudo-terminal can be had.
    explicit StandInPty(const char* who);

    sys::Fd master, slave;
    std::string path;
};

}  // namespace kelpor::test
