// Files for the program, with the semantics it was written for: names resolve case-insensitively
// component by component, open is for reading only, and a created file replaces its target
// only when it is complete and closed - until then it is a new file beside the target, removed
// if the run ends without the close.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kelpor::host {

class DosFiles {
public:
    DosFiles();
    ~DosFiles();  // removes created files that were never closed
    DosFiles(const DosFiles&) = delete;
    DosFiles& operator=(const DosFiles&) = delete;

    std::optional<std::uint16_t> open(const char* name);
    std::optional<std::uint16_t> create(const char* name);
    std::optional<std::uint16_t> read(std::uint16_t handle, std::uint8_t* buffer,
                                      std::uint16_t count);
    std::optional<std::uint16_t> write(std::uint16_t handle, const std::uint8_t* buffer,
                                       std::uint16_t count);
    bool close(std::uint16_t handle);

private:
    struct OpenFile;
    std::uint16_t add(std::unique_ptr<OpenFile> file);
    std::map<std::uint16_t, std::unique_ptr<OpenFile>> files_;
    std::uint16_t next_handle_ = 5;  // 0-4 are the standard devices
};

}  // namespace kelpor::host
