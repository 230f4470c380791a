#include "uno_bootloader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "ihex/ihex.h"
#include "text/hex.h"

namespace kelpor::uno {
namespace {

// The ATmega328P's largest boot section (BOOTSZ 00, 2048 words) starts here.
constexpr std::uint32_t kBootSections = 0x7000;
// simavr ends its flash with this opcode, which it refuses to run.
constexpr std::uint8_t kPastTheEnd[] = {0xF1, 0xF1, 0x00, 0x00};

// What the file gives of the first 64 KB, the addresses an ATmega328P's flash could have.
struct Loaded {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(0x10000, 0xFF);
    std::uint32_t first = UINT32_MAX, end = 0;
    bool beyond = false;  // a record past them
};

Loaded read_hex(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) throw std::runtime_error("cannot read the bootloader " + path);
    Loaded loaded;
    ihex::Decoder decoder([&loaded](const ihex::DataRecord& record) -> std::optional<ihex::Clash> {
        const std::uint64_t end = std::uint64_t{record.address} + record.bytes.size();
        if (end > loaded.bytes.size()) {
            loaded.beyond = true;
            return std::nullopt;
        }
        std::copy(record.bytes.begin(), record.bytes.end(), loaded.bytes.begin() + record.address);
        loaded.first = std::min(loaded.first, record.address);
        loaded.end = std::max(loaded.end, static_cast<std::uint32_t>(end));
        return std::nullopt;  // a later record over an earlier one
    });
    if (!decoder.feed(text.str()) || !decoder.finish())
        throw std::runtime_error(path + ", line " + std::to_string(decoder.error()->line) + ": " +
                                 decoder.error()->message);
    if (loaded.beyond) throw std::runtime_error("the bootloader " + path + " goes past 64 KB");
    return loaded;
}

// simavr's flash made long enough for `end` bytes and its closing opcode after them.
void make_room(avr_t& avr, std::uint32_t end) {
    const std::uint32_t size = std::max(end, avr.flashend + 1);
    // NOLINTNEXTLINE: simavr allocates the flash with malloc and frees it with free
    auto* flash = static_cast<std::uint8_t*>(std::realloc(avr.flash, size + sizeof kPastTheEnd));
    if (flash == nullptr) throw std::runtime_error("no memory for the flash");
    if (size > avr.flashend + 1)
        std::memset(flash + avr.flashend + 1, 0xFF, size - avr.flashend - 1);
    std::memcpy(flash + size, kPastTheEnd, sizeof kPastTheEnd);
    avr.flash = flash;
    avr.codeend = size - 1;
}

}  // namespace

void load_bootloader(avr_t& avr, const std::string& hex) {
    const Loaded loaded = read_hex(hex);
    if (loaded.end == 0) throw std::runtime_error("the bootloader " + hex + " is empty");
    if (loaded.first < kBootSections)
        throw std::runtime_error("the bootloader " + hex + " starts at " +
                                 text::hex_h(loaded.first, 4) + ", below the boot sections (" +
                                 text::hex_h(kBootSections, 4) + ")");
    make_room(avr, loaded.end);
    std::copy(loaded.bytes.begin() + loaded.first, loaded.bytes.begin() + loaded.end,
              avr.flash + loaded.first);
    avr.reset_pc = loaded.first;
}

void external_reset(avr_t& avr) {
    avr_reset(&avr);
    avr_regbit_set(&avr, avr.reset_flags.extrf);
}

}  // namespace kelpor::uno
