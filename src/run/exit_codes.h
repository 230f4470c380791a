// Exit codes of a run. Failures never end with 0.
#pragma once

#include <cstdint>

namespace kelpor {

inline constexpr std::uint8_t kExitOk = 0;            // done; help for a blank command; /D
inline constexpr std::uint8_t kExitOpenError = 1;     // image file cannot be opened
inline constexpr std::uint8_t kExitReadError = 2;     // image file cannot be read, or is empty
inline constexpr std::uint8_t kExitCreateError = 3;   // output file cannot be created
inline constexpr std::uint8_t kExitWriteError = 4;    // output file cannot be written
inline constexpr std::uint8_t kExitVerifyFailed = 5;  // a byte did not read back as written
inline constexpr std::uint8_t kExitDifferent = 6;     // compare found a difference
inline constexpr std::uint8_t kExitRejected = 7;      // command rejected, or wrong lock level
inline constexpr std::uint8_t kExitNoPort = 8;        // the printer port is absent or failed
inline constexpr std::uint8_t kExitNoTimer = 9;       // the timer service was refused
inline constexpr std::uint8_t kExitWrongPart = 11;    // the chip does not answer as the chosen part
inline constexpr std::uint8_t kExitNoAnswer = 12;     // --identify: no chip answered
// Set by the host, not the program:
inline constexpr std::uint8_t kExitNotSaved = 10;  // a simulated chip's state was not saved
inline constexpr std::uint8_t kExitInternal = 70;  // an unexpected error in the host
// 128 + N: ended by signal N (lines released first).

}  // namespace kelpor
