/*
 * Sends console bytes to a file descriptor, either as they came or turned into UTF-8 first, and
 * hands the write a check for a pending interrupt.
 */
#include "host/terminal.h"

#include <string>

#include "sys/interrupt.h"
#include "sys/posix.h"
#include "text/cp437.h"

namespace kelpor::host {
namespace {

bool interrupted() { return sys::pending_interrupt() != 0; }

}  // namespace

void Terminal::write(std::span<const std::uint8_t> bytes) {
    if (!translate_) {
        sys::write_fully(fd_, bytes.data(), bytes.size(), interrupted);
        return;
    }
    // The whole text is converted before the one write; a byte without a glyph goes out unchanged.
    std::u8string out;
    out.reserve(bytes.size());
    for (std::uint8_t b : bytes) {
        const std::u8string_view glyph = text::cp437_glyph(b);
        if (glyph.empty())
            out.push_back(static_cast<char8_t>(b));
        else
            out += glyph;
    }
    sys::write_fully(fd_, out.data(), out.size(), interrupted);
}

}  // namespace kelpor::host
