#include "memory_files.h"

#include <algorithm>

namespace kelpor::test {

std::optional<FileHandle> MemoryFiles::create(const char* name) {
    if (faults_.create) return std::nullopt;
    open_[next_handle_] = OpenFile{name, true, 0, {}};
    return next_handle_++;
}

std::optional<FileHandle> MemoryFiles::open(const char* name) {
    if (faults_.open || !files_.contains(name)) return std::nullopt;
    open_[next_handle_] = OpenFile{name, false, 0, {}};
    return next_handle_++;
}

std::optional<std::uint16_t> MemoryFiles::read(FileHandle handle, std::uint8_t* buffer,
                                               std::uint16_t count) {
    if (faults_.read || misuse(handle, Use::Read)) return std::nullopt;
    OpenFile& file = open_.at(handle);
    const std::vector<std::uint8_t>& bytes = files_[file.name];
    const std::size_t n = std::min<std::size_t>(count, bytes.size() - file.position);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(file.position), n, buffer);
    file.position += n;
    return static_cast<std::uint16_t>(n);
}

std::optional<std::uint16_t> MemoryFiles::write(FileHandle handle, const std::uint8_t* buffer,
                                                std::uint16_t count) {
    if (faults_.write || misuse(handle, Use::Write)) return std::nullopt;
    const std::uint16_t n = faults_.short_write ? std::min(count, *faults_.short_write) : count;
    std::vector<std::uint8_t>& pending = open_.at(handle).pending;
    pending.insert(pending.end(), buffer, buffer + n);
    return n;
}

bool MemoryFiles::close(FileHandle handle) {
    auto it = open_.find(handle);
    if (it == open_.end()) return false;
    const bool ok = !(it->second.created && faults_.close);
    if (it->second.created && ok) files_[it->second.name] = std::move(it->second.pending);
    open_.erase(it);
    return ok;
}

std::optional<std::string> MemoryFiles::misuse(FileHandle handle, Use use) const {
    const auto it = open_.find(handle);
    if (it == open_.end())
        return "handle " + std::to_string(handle) + ", which the program does not hold";
    if (use == Use::Read && it->second.created) return "a file opened for writing";
    if (use == Use::Write && !it->second.created) return "a file opened for reading";
    return std::nullopt;
}

}  // namespace kelpor::test
