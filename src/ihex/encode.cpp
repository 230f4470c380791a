#include <algorithm>
#include <string>

#include "ihex/ihex.h"
#include "text/hex.h"

namespace kelpor::ihex {
namespace {

class Writer {
  public:
    void record(std::uint8_t type, std::uint16_t offset, std::span<const std::uint8_t> data) {
        text_ += ihex::record(type, offset, data);
    }

    // Data records for bytes from start on, with a linear base record where one is needed.
    void run(std::uint32_t start, std::span<const std::uint8_t> bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            const std::uint32_t address = start + static_cast<std::uint32_t>(done);
            const auto upper = static_cast<std::uint16_t>(address >> 16);
            if (upper != upper_) {
                const std::uint8_t value[] = {static_cast<std::uint8_t>(upper >> 8),
                                              static_cast<std::uint8_t>(upper & 0xFF)};
                record(0x04, 0, value);
                upper_ = upper;
            }
            const std::size_t n = std::min<std::size_t>(16 - (address & 0x0F), bytes.size() - done);
            record(0x00, static_cast<std::uint16_t>(address & 0xFFFF), bytes.subspan(done, n));
            done += n;
        }
    }

    std::string finish() {
        record(0x01, 0, {});
        return std::move(text_);
    }

  private:
    std::string text_;
    std::uint16_t upper_ = 0;  // the upper 16 bits of addresses, as the last base record set them
};

}  // namespace

std::string record(std::uint8_t type, std::uint16_t offset, std::span<const std::uint8_t> data) {
    std::string text = ":";
    text.reserve(2 * data.size() + 12);
    std::uint8_t sum = 0;
    const auto put = [&](std::uint8_t byte) {
        sum = static_cast<std::uint8_t>(sum + byte);
        text += text::kHexDigits[byte >> 4];
        text += text::kHexDigits[byte & 0x0F];
    };
    put(static_cast<std::uint8_t>(data.size()));
    put(static_cast<std::uint8_t>(offset >> 8));
    put(static_cast<std::uint8_t>(offset & 0xFF));
    put(type);
    for (const std::uint8_t byte : data) put(byte);
    put(static_cast<std::uint8_t>(0x100 - sum));
    text += '\n';
    return text;
}

std::string encode(const Image& image) {
    Writer writer;
    for (const auto& [start, bytes] : image.runs()) writer.run(start, bytes);
    return writer.finish();
}

std::string encode(std::span<const std::uint8_t> bytes) {
    Writer writer;
    writer.run(0, bytes);
    return writer.finish();
}

}  // namespace kelpor::ihex
