// Fuzzes the image file: its bytes are programmed onto one chip and then compared with it
// (/PF1 X.BIN, /CF1 X.BIN, or the EEPROM forms), each run held to the run rules. The chip
// must then hold the first min(size, memory) bytes of the file and FFh past them, the compare
// must match, and both runs must print the CRC of those bytes and one mark per 256 of them.
//
// Input: a selector byte, then the file.
//   bit 0 EEPROM instead of flash; bit 1 the command in lower case; bit 2-3 the port, LPT1-4;
//   bit 4-5 the chip's write cycle, 1, 30, 80 or 150 us
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_machine.h"
#include "oracle.h"
#include "run/exit_codes.h"
#include "run/messages.h"

namespace kelpor::fuzz {
namespace {

struct Selection {
    bool eeprom;
    bool lower_case;
    std::size_t lpt;
    std::uint32_t write_us;
};

Selection selection_from(std::uint8_t selector) {
    constexpr std::uint32_t kWriteUs[] = {1, 30, 80, 150};
    return {(selector & 0x01) != 0, (selector & 0x02) != 0,
            static_cast<std::size_t>((selector >> 2) & 0x03), kWriteUs[(selector >> 4) & 0x03]};
}

std::string tail_for(char op, const Selection& sel) {
    std::string tail = std::string(" /") + op + (sel.eeprom ? 'E' : 'F') +
                       static_cast<char>('1' + sel.lpt) + " X.BIN\r";
    if (sel.lower_case)
        for (char& c : tail)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return tail;
}

void expect(bool holds, const std::string& what) {
    if (!holds) fail(what);
}

// Ruler, marks and CRC of a run over n image bytes.
void check_progress(const test::RunRules& shown, char mark, std::span<const std::uint8_t> image) {
    const std::size_t blocks = image.size() >> 8;
    expect(count_char(shown, '-') == std::max<std::size_t>(blocks, 1), "the ruler's length");
    expect(count_char(shown, mark) == blocks, std::string("the count of ") + mark + " marks");
    expect(printed_crc(shown) == reference_crc16(image), "the printed CRC is not the image's");
}

}  // namespace
}  // namespace kelpor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelpor;
    using namespace kelpor::fuzz;
    const Selection sel = selection_from(size == 0 ? 0 : data[0]);
    const std::vector<std::uint8_t> file(data + (size == 0 ? 0 : 1), data + size);
    Scenario sc;
    sc.chip_config.write_us = sel.write_us;
    FuzzMachine machine(sc);
    machine.platform.files["X.BIN"] = file;

    const std::size_t memory_size =
        sel.eeprom ? parts::default_part().eeprom.size : parts::default_part().flash.size;
    const std::size_t n = std::min(file.size(), memory_size);
    const std::span<const std::uint8_t> image = std::span(file).first(n);

    const test::Outcome program = machine.run(tail_for('P', sel));
    const sim::ChipMemory& memory = machine.settled_memory(sel.lpt);
    if (file.empty()) {
        expect(program.exit_code == kExitReadError, "an empty file is not refused");
        expect(memory == sim::ChipMemory::blank(), "an empty file changed the chip");
    } else {
        expect(program.exit_code == kExitOk, "programming failed on a healthy chip");
        expect(machine.shown().data_port() == kPortBases[sel.lpt],
               "programming drove the wrong port");
        check_progress(machine.shown(), '#', image);
        const auto& region = sel.eeprom ? std::span<const std::uint8_t>(memory.data)
                                        : std::span<const std::uint8_t>(memory.code);
        expect(std::equal(image.begin(), image.end(), region.begin()),
               "the chip does not hold the image");
        expect(std::all_of(region.begin() + static_cast<std::ptrdiff_t>(n), region.end(),
                           [](std::uint8_t b) { return b == 0xFF; }),
               "the chip changed past the image");
        const auto& other = sel.eeprom ? std::span<const std::uint8_t>(memory.code)
                                       : std::span<const std::uint8_t>(memory.data);
        expect(std::all_of(other.begin(), other.end(), [](std::uint8_t b) { return b == 0xFF; }),
               "programming changed the other memory");
        expect(memory.lock == 0xFF, "programming changed the lock bits");
        expect(std::equal(image.begin(), image.end(), program.state().image_buffer.begin()),
               "image_buffer does not hold the image");
    }

    const test::Outcome compare = machine.run(tail_for('C', sel));
    if (file.empty()) {
        expect(compare.exit_code == kExitReadError, "an empty file is not refused by compare");
    } else {
        expect(compare.exit_code == kExitOk && machine.shown().printed(msg_compare_ok),
               "the programmed chip does not compare with its file");
        check_progress(machine.shown(), '*', image);
    }
    return 0;
}
