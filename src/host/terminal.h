// The terminal: bytes to standard output, each written before the call returns. Console output
// has no failure path: a closed or full terminal loses the text, nothing more.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kelpor::host {

class Terminal {
  public:
    // translate: code page 437 to UTF-8; otherwise the bytes go out as they are.
    explicit Terminal(bool translate, int fd = 1) : translate_(translate), fd_(fd) {}
    void write(std::span<const std::uint8_t> bytes);
    void write(std::string_view text) {
        write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }

  private:
    bool translate_;
    int fd_;
};

}  // namespace kelpor::host
