// The real kelpor through the project's own LD_PRELOAD stand-ins for a printer port and a GPIO
// chip (tests/support/ppdev_interposer.cpp, gpio_interposer.cpp), with the simulated chip behind
// them on a 12 MHz crystal and each port access costing exactly io-us: an 8 KB read and an 8 KB
// programming, with the calibrated delays and with --xtal=12MHz, against the cable's and the
// chip's floors. Built only with the tests, which build the stand-ins.
#pragma once

#include <cstdint>
#include <filesystem>

namespace kelpor::bench {

// Prints section `number`; nothing where the stand-ins were not built.
void print_interposed(int number, std::uint16_t bytes, const std::filesystem::path& scratch);

}  // namespace kelpor::bench
