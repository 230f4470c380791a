// The simulated chip's state file as the tests read it, written out here rather than taken
// from sim/state_file.h so that a change of the format shows: the 16-byte header, the code,
// the data and the lock byte.
#pragma once

#include <cstddef>
#include <string_view>

namespace kelpor::test {

inline constexpr std::string_view kStateHeader = "AT89S8252 SIM v1";
inline constexpr std::size_t kStateHeaderSize = 16;
inline constexpr std::size_t kStateCodeAt = kStateHeaderSize;
inline constexpr std::size_t kStateDataAt = kStateCodeAt + 8192;
inline constexpr std::size_t kStateLockAt = kStateDataAt + 2048;
inline constexpr std::size_t kStateFileSize = kStateLockAt + 1;  // 10257

}  // namespace kelpor::test
