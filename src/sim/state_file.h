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
#include "sys/place.h"
#include "sys/posix.h"

namespace kelpor::sim {

// The part's header and the size of its file.
std::string state_header(const PartModel& model);
std::size_t state_file_size(const PartModel& model);

// Of the part the memory names.
std::vector<std::uint8_t> encode_state(const ChipMemory& memory);
// Empty when the bytes are not a state file of any part (wrong size or header).
std::optional<ChipMemory> decode_state(std::span<const std::uint8_t> bytes);

// The place a path of the chip's names (its state, a trace, a log) leads to, looked up once
// (sys::Place: links followed as the kernel follows them), checked so that a run never blocks
// on it and never ends unable to keep what it did: an existing regular file with a write
// permission bit that this process may write (none means read-only, for root too), or a new
// file, in a directory this process may write. Such a file is only ever replaced whole, by a
// new file beside it (sys::ReplacementFile). Throws device::DeviceError naming the file by
// `what` and its path: "the trace t.vcd is read-only".
sys::Place find_kept_place(const std::string& path, const std::string& what);
// The same for the chip file.
sys::Place find_state_place(const std::string& path);

// A missing file is a blank AT89S8252. Throws device::DeviceError, naming the file, when it cannot
// be read or is not a state file; the file is then left as it was.
ChipMemory load_state_file(const std::string& path);
// The same from a state file open for reading (fd), named `path`.
ChipMemory read_state(int fd, const std::string& path);

// Atomically: a new file beside it (with the old file's mode and owner), written, synced and
// renamed over the file the place found, or given the name where the place found none. Throws
// std::runtime_error naming the file by the place's path when that fails; the file then keeps
// its old content.
void save_state_file(const sys::Place& place, const ChipMemory& memory);
// The same at the place a path leads to now.
void save_state_file(const std::string& path, const ChipMemory& memory);

// Exclusive, for the lifetime of the object. Throws device::DeviceError when another run holds
// the chip file (through this name or another), a file cannot be opened, or the file at the
// place's name is not the one the place found.
class ChipFileLock {
  public:
    explicit ChipFileLock(const sys::Place& state);

    // The state file, open for reading; -1 for a chip file that does not exist yet.
    int state_fd() const { return state_file_.get(); }
    // What the lock file is.
    sys::FileId lock_id() const;

  private:
    sys::Fd lock_file_;
    sys::Fd state_file_;  // none for a chip file that does not exist yet
};

}  // namespace kelpor::sim
