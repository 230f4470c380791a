// The terminal: bytes to standard output, each written before the call returns.
#pragma once

#include <cstdint>
#include <span>

namespace kelpor::host {

class Console {
public:
    // translate: code page 437 to UTF-8; otherwise the bytes go out as they are.
    explicit Console(bool translate, int fd = 1) : translate_(translate), fd_(fd) {}
    void write(std::span<const std::uint8_t> bytes);

private:
    void write_all(const void* data, std::size_t size);
    bool translate_;
    int fd_;
};

}  // namespace kelpor::host
