// The simulated chip's state file as the tests read it, written out here rather than taken
// from sim/state_file.h so that a change of the format shows: the 16-byte header, the code,
// the data and the lock byte. The constants are the AT89S8252's file; the AT89S51's and
// AT89S52's have no data.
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

// One part's file: the header, then code_size code bytes, data_size data bytes, the lock byte.
struct StateLayout {
    std::string_view header;
    std::size_t code_size, data_size;
    constexpr std::size_t lock_at() const { return kStateCodeAt + code_size + data_size; }
    constexpr std::size_t size() const { return lock_at() + 1; }
};

inline constexpr StateLayout kAt89s8252State{kStateHeader, 8192, 2048};
inline constexpr StateLayout kAt89s51State{"AT89S51   SIM v1", 4096, 0};  // 4113 bytes
inline constexpr StateLayout kAt89s52State{"AT89S52   SIM v1", 8192, 0};  // 8209 bytes

}  // namespace kelpor::test
