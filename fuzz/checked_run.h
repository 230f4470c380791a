// One whole run of the program on a FuzzPlatform, and the rules every run must keep, checked
// at its end (a broken rule aborts through fail()):
// - it ends through ProgramExit from the platform's terminate, once, with a code from 0 to 9;
//   no other exception leaves the program;
// - no byte of image_buffer at or beyond image_size is touched;
// - the data register is left with every line low;
// - the console tells the exit code: an error message gives its own code, the help screen 0
//   for a blank tail and 7 otherwise, and 0 needs a text saying the work was done;
// - a run that warns of the default name uses TEMP.BIN, and every file it opens or creates is
//   the one it showed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "base/run_state.h"
#include "fuzz_platform.h"

namespace kelpor::fuzz {

inline constexpr std::uint8_t kSentinel = 0xA5;  // image_buffer before the run

struct RunOutcome {
    std::uint8_t exit_code;
    std::unique_ptr<Run> run;
    const RunState& state() const { return run->state; }
};

RunOutcome checked_run(FuzzPlatform& platform, std::uint16_t cal_target = 1920);

// CRC-16/ARC, written out here so that the oracle does not lean on the program's own.
std::uint16_t reference_crc16(std::span<const std::uint8_t> bytes);

// The CRC the run printed after the CRC label; nullopt when it printed none.
std::optional<std::uint16_t> printed_crc(const FuzzPlatform& platform);

// How many times put_char sent `c` outside a file name.
std::size_t count_char(const FuzzPlatform& platform, char c);

bool printed(const FuzzPlatform& platform, std::string_view text);

}  // namespace kelpor::fuzz
