#include "link/spi.h"

#include "link/delay.h"
#include "link/port_lines.h"

namespace kelpor::link {

void spi_send_byte(Run& run) {
    RunState& s = run.state;
    for (int bit = 7; bit >= 0; --bit) {
        if ((s.spi_out >> bit) & 1)
            s.port_shadow |= kMosi;
        else
            s.port_shadow &= static_cast<std::uint8_t>(~kMosi);
        write_shadow(run);
        sck_high(run);
        unit_delay(run);
        sck_low(run);
    }
}

void spi_receive_byte(Run& run) {
    std::uint8_t result = 0;
    for (int bit = 0; bit < 8; ++bit) {
        sck_high(run);
        const bool miso = miso_is_high(run);
        sck_low(run);
        result = static_cast<std::uint8_t>((result << 1) | (miso ? 1 : 0));
    }
    run.state.spi_in = result;
}

}  // namespace kelpor::link
