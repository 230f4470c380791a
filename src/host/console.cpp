#include "host/console.h"

#include <string>

#include "device/posix.h"
#include "host/cp437.h"

namespace kelpor::host {

void Console::write(std::span<const std::uint8_t> bytes) {
    if (!translate_) {
        device::write_fully(fd_, bytes.data(), bytes.size());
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
    device::write_fully(fd_, out.data(), out.size());
}

}  // namespace kelpor::host
