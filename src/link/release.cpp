#include "link/release.h"

#include "link/instructions.h"
#include "run/exits.h"

namespace kelpor::link {

void release_and_exit(Run& run, std::uint8_t code) {
    release_port(run);
    exit_program(run, code);
}

}  // namespace kelpor::link
