// Recognisable contents for the tests: patterned image files and patterned chips, so that a
// byte out of place shows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/chip_memory.h"

namespace kelpor::test {

// A recognisable image: byte i is i * step + 1 (mod 256).
inline std::vector<std::uint8_t> pattern(std::size_t size, unsigned step = 31) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * step + 1);
    return bytes;
}

// A chip whose code holds pattern(8192, code_step) and whose data holds pattern(2048,
// data_step); the lock bits are unprogrammed.
inline sim::ChipMemory patterned_chip(unsigned code_step = 31, unsigned data_step = 31) {
    sim::ChipMemory m = sim::ChipMemory::blank();
    const auto code = pattern(m.code.size(), code_step), data = pattern(m.data.size(), data_step);
    std::copy(code.begin(), code.end(), m.code.begin());
    std::copy(data.begin(), data.end(), m.data.begin());
    return m;
}

}  // namespace kelpor::test
