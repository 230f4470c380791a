// Files in memory for the test platform: whole files by name, a failure injectable at each kind
// of call, and a created file that replaces its target only when it is closed, as on the host.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kelpor::test {

using FileMap = std::map<std::string, std::vector<std::uint8_t>>;

struct FileFaults {
    bool open = false;
    bool read = false;
    bool create = false;
    bool write = false;
    std::optional<std::uint16_t> short_write;  // store only this many bytes, and say so
    bool close = false;
};

class MemoryFiles {
  public:
    // Works on `files` and `faults`, which stay the test's to arrange and to look at.
    MemoryFiles(FileMap& files, const FileFaults& faults) : files_(files), faults_(faults) {}

    std::optional<FileHandle> create(const char* name);
    std::optional<FileHandle> open(const char* name);
    std::optional<std::uint16_t> read(FileHandle handle, std::uint8_t* buffer, std::uint16_t count);
    std::optional<std::uint16_t> write(FileHandle handle, const std::uint8_t* buffer,
                                       std::uint16_t count);
    bool close(FileHandle handle);

    // Files still open are dropped without being put in place, as when the program ends.
    void drop_open_files() { open_.clear(); }

    enum class Use { Read, Write, Close };
    // Why the program may not make this use of `handle`: it was never given out or is closed, or
    // the file is open the other way. nullopt when it may.
    std::optional<std::string> misuse(FileHandle handle, Use use) const;

  private:
    struct OpenFile {
        std::string name;
        bool created = false;
        std::size_t position = 0;
        std::vector<std::uint8_t> pending;  // a created file's bytes until it is closed
    };
    FileMap& files_;
    const FileFaults& faults_;
    std::map<FileHandle, OpenFile> open_;
    FileHandle next_handle_ = 5;
};

}  // namespace kelpor::test
