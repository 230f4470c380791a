// What the fuzz targets check a run's work against, written out here so that the oracle does not
// lean on the program's own routines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "run_rules.h"

namespace kelpor::fuzz {

// CRC-16/ARC.
std::uint16_t reference_crc16(std::span<const std::uint8_t> bytes);

// The CRC the run printed after the CRC label; nullopt when it printed none.
std::optional<std::uint16_t> printed_crc(const test::RunRules& shown);

// How many times put_char sent `c` outside a file name.
std::size_t count_char(const test::RunRules& shown, char c);

}  // namespace kelpor::fuzz
