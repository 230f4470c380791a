#include "ops/crc16.h"

#include "run/console.h"
#include "run/messages.h"

namespace kelpor::ops {

std::uint16_t crc16_arc(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0;
    for (std::uint8_t b : bytes) {
        for (int bit = 0; bit < 8; ++bit) {
            const bool differ = ((crc ^ (b >> bit)) & 1) != 0;
            crc = static_cast<std::uint16_t>(crc >> 1);
            if (differ) crc ^= 0xA001;
        }
    }
    return crc;
}

void report_crc16(Run& run) {
    const std::uint16_t crc =
        crc16_arc(std::span(run.state.image_buffer).first(run.state.byte_count));
    print_text(run, msg_crc_label);
    print_hex_byte(run, static_cast<std::uint8_t>(crc & 0xFF));
    print_hex_byte(run, static_cast<std::uint8_t>(crc >> 8));
    print_cr(run);
    print_lf(run);
}

}  // namespace kelpor::ops
