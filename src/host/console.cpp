#include "host/console.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/cp437.h"

namespace kelpor::host {

void Console::write(std::span<const std::uint8_t> bytes) {
    if (!translate_) {
        write_all(bytes.data(), bytes.size());
        return;
    }
    std::u8string out;
    out.reserve(bytes.size());
    for (std::uint8_t b : bytes) {
        const std::u8string_view glyph = cp437_to_utf8(b);
        if (glyph.empty())
            out.push_back(static_cast<char8_t>(b));
        else
            out += glyph;
    }
    write_all(out.data(), out.size());
}

// Console output has no failure path: a closed or full terminal loses the text, nothing more.
void Console::write_all(const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace kelpor::host
