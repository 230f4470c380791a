// CRC-16/ARC of the image (reflected polynomial 0xA001, initial 0, no final XOR), printed low
// byte first: the one 16-bit number shown in that order.
#pragma once

#include <cstdint>
#include <span>

#include "run/run_state.h"

namespace kelpor::ops {

std::uint16_t crc16_arc(std::span<const std::uint8_t> bytes);

// "Data Memory CRC16: " and the CRC of the first byte_count bytes, then CR LF.
void report_crc16(Run& run);

}  // namespace kelpor::ops
