#include "link/port_lines.h"

#include "link/delay.h"

namespace kelpor::link {

void write_shadow(Run& run) { run.platform.port_out(run.state.data_port, run.state.port_shadow); }

void raise_sck(Run& run) {
    run.state.port_shadow |= kSck;
    write_shadow(run);
}

void sck_high(Run& run) {
    raise_sck(run);
    half_delay(run);
}

void sck_low(Run& run) {
    run.state.port_shadow &= static_cast<std::uint8_t>(~kSck);
    write_shadow(run);
}

bool miso_is_high(Run& run) { return (run.platform.port_in(run.state.status_port) & kMiso) != 0; }

}  // namespace kelpor::link
