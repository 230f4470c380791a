#include "link/spi.h"

#include "link/phases.h"
#include "link/port_lines.h"

namespace kelpor::link {

// Every bit begins with its low phase, so that no low phase is only the port writes between
// its edges (one, or two where MOSI is set): a fast port would make it shorter than the chip's
// minimum.
void spi_send_byte(Run& run) {
    RunState& s = run.state;
    for (int bit = 7; bit >= 0; --bit) {
        const bool high = ((s.spi_out >> bit) & 1) != 0;
        low_phase_before_send(run, high != ((s.port_shadow & kMosi) != 0));
        if (high)
            s.port_shadow |= kMosi;
        else
            s.port_shadow &= static_cast<std::uint8_t>(~kMosi);
        write_shadow(run);
        raise_sck(run);
        high_phase_send(run);
        sck_low(run);
    }
}

void spi_receive_byte(Run& run) {
    std::uint8_t result = 0;
    for (int bit = 0; bit < 8; ++bit) {
        low_phase_before_receive(run);
        raise_sck(run);
        high_phase_receive(run);
        const bool miso = miso_is_high(run);
        sck_low(run);
        result = static_cast<std::uint8_t>((result << 1) | (miso ? 1 : 0));
    }
    run.state.spi_in = result;
}

}  // namespace kelpor::link
