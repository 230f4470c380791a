// The simulated chip's state file, kept between runs so users and scripts can read it: a
// 16-byte ASCII header naming the part, the part's code bytes, its data bytes and the lock
// byte (as ChipMemory::lock).
//   AT89S8252  "AT89S8252 SIM v1", 8192 code bytes, 2048 data bytes, lock: 10257 bytes
//   AT89S52    "AT89S52   SIM v1", 8192 code bytes, lock: 8209 bytes
//   AT89S51    "AT89S51   SIM v1", 4096 code bytes, lock: 4113 bytes
//
// A run holds the file through a ChipFileLock for as long as it has the chip: an flock() on
// PATH.lock, a file beside the state that is created when missing and never deleted, and one
// on the state file itself. Saving replaces PATH by a rename, so a lock on PATH alone would be
// left on the old inode while a second run locked the new one; a lock on PATH.lock alone would
// not see a run through another name of the same file (a hard link), which has a lock file of
// its own. The file's lock stays on the inode the run found, which that other name still
// reaches after a save.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/chip_memory.h"
#include "sys/posix.h"

namespace kelpor::sim {

// The part's header and the size of its file.
std::string state_header(const PartModel& model);
std::size_t state_file_size(const PartModel& model);

// Of the part the memory names.
std::vector<std::uint8_t> encode_state(const ChipMemory& memory);
// Empty when the bytes are not a state file of any part (wrong size or header).
std::optional<ChipMemory> decode_state(std::span<const std::uint8_t> bytes);

// The file a path of the chip's names (its state, a trace, a log), symbolic links followed,
// checked so that a run never blocks on it and never ends unable to keep what it did: an
// existing regular file with a write permission bit that this process may write (none means
// read-only, for root too), or a new file, in a directory this process may write. Such a file
// is only ever replaced whole, by a new file beside it (sys::ReplacementFile). Throws
// device::DeviceError naming the file by `what` and its path: "the trace t.vcd is read-only".
std::string resolve_kept_path(const std::string& path, const std::string& what);
// The same for the chip file.
std::string resolve_state_path(const std::string& path);

// A missing file is a blank AT89S8252. Throws device::DeviceError, naming the file, when it cannot
// be read or is not a state file; the file is then left as it was.
ChipMemory load_state_file(const std::string& path);

// Atomically: a new file beside it (with the old file's mode and owner), written, synced and
// renamed over PATH. Throws std::system_error naming the file when that fails; PATH then
// keeps its old content.
void save_state_file(const std::string& path, const ChipMemory& memory);

// Exclusive, for the lifetime of the object. Throws device::DeviceError when another run holds
// the chip file (through this name or another) or a file cannot be opened.
class ChipFileLock {
  public:
    explicit ChipFileLock(const std::string& state_path);

  private:
    sys::Fd lock_file_;
    sys::Fd state_file_;  // none for a chip file that does not exist yet
};

}  // namespace kelpor::sim
