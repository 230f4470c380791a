// The chip instructions as they appear on the wire.
#include "link/instructions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link_fixture.h"
#include "named_parts.h"
#include "program_exit.h"
#include "test_platform.h"
#include "wire_decoder.h"

namespace kelpor {
namespace {

using Instructions = test::LinkFixture;

struct Sent {
    const char* what;
    std::uint8_t mem;
    std::uint16_t address;
    std::function<void(kelpor::Run&)> send;
    std::vector<std::uint8_t> bytes;  // as sent; a read's third byte is clocked in, not sent
};

TEST_F(Instructions, FormTheirBytes) {
    auto read = [](kelpor::Run& r) { link::read_memory_byte(r); };
    auto write5a = [](kelpor::Run& r) { link::write_memory_byte(r, 0x5A); };
    const Sent kCases[] = {
        {"read code 0123", 'F', 0x0123, read, {0x09, 0x23}},
        {"read data 0123", 'E', 0x0123, read, {0x0D, 0x23}},
        {"read code 1FFF", 'F', 0x1FFF, read, {0xF9, 0xFF}},
        {"read data 07FF", 'E', 0x07FF, read, {0x3D, 0xFF}},
        {"read code 0000", 'F', 0x0000, read, {0x01, 0x00}},
        {"read data 0000", 'E', 0x0000, read, {0x05, 0x00}},
        {"write code 0123", 'F', 0x0123, write5a, {0x0A, 0x23, 0x5A}},
        {"write data 07FF", 'E', 0x07FF, write5a, {0x3E, 0xFF, 0x5A}},
        {"write code 0000", 'F', 0x0000, write5a, {0x02, 0x00, 0x5A}},
        {"write data 0000", 'E', 0x0000, write5a, {0x06, 0x00, 0x5A}},
        {"chip erase",
         'Z',
         0,
         [](kelpor::Run& r) { link::send_chip_erase(r); },
         {0xAC, 0x04, 0x00}},
        {"lock bits",
         '2',
         0,
         [](kelpor::Run& r) { link::send_write_lock_bits(r, 0x27); },
         {0xAC, 0x27, 0x00}},
    };
    for (const Sent& c : kCases) {
        platform.port_log.clear();
        run.state.mem_letter = c.mem;
        run.state.address = c.address;
        c.send(run);
        const auto writes = platform.data_writes();
        const auto bytes = test::mosi_bytes(writes);
        EXPECT_EQ(
            std::vector(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.bytes.size())),
            c.bytes)
            << c.what;
        EXPECT_EQ(writes.size(), c.bytes.size() == 2 ? 64u : 72u) << c.what;
        EXPECT_EQ(run.state.address, c.address) << c.what;
        for (std::uint8_t w : writes) EXPECT_EQ(w & 0x9F, 0x10) << c.what << ": RESET held";
    }
}

TEST_F(Instructions, ReadLeavesTheAnswerInSpiIn) {
    run.state.mem_letter = 'F';
    int reads = 0;
    platform.status_source = [&] { return (0x5A >> (7 - reads++)) & 1 ? 0x40 : 0x00; };
    link::read_memory_byte(run);
    EXPECT_EQ(run.state.spi_in, 0x5A);
    EXPECT_EQ(reads, 8);
}

// A page read on the lines: 30h and the page's address byte sent, then the page's 256 bytes
// clocked in as a byte read's answer is (MOSI keeping its level, one status read a bit), into
// page_buffer.
TEST_F(Instructions, APageReadSendsItsTwoBytesThenClocksInThePage) {
    struct Case {
        const char* part;
        std::uint16_t address;
        std::uint8_t sent;  // the page's address byte
    };
    for (const Case& c : {Case{"AT89S52", 0x1F00, 0x1F}, Case{"AT89S51", 0x0F00, 0x0F},
                          Case{"AT89S52", 0x0000, 0x00}}) {
        platform.port_log.clear();
        run.state.part = &test::part(c.part);
        run.state.mem_letter = 'F';
        run.state.address = c.address;
        std::vector<std::uint8_t> page(256);
        for (std::size_t i = 0; i < page.size(); ++i)
            page[i] = static_cast<std::uint8_t>(i * 7 + 1);
        std::vector<std::uint8_t> miso(258, 0x00);  // 00h during 30h and the address byte
        std::copy(page.begin(), page.end(), miso.begin() + 2);
        int status_reads = 0;
        platform.status_source = [&, bit = std::size_t{0}]() mutable -> std::uint8_t {
            ++status_reads;
            const std::size_t at = 16 + bit++;  // the bits clocked in come after the 16 sent
            return ((miso[at / 8] >> (7 - at % 8)) & 1) != 0 ? 0x40 : 0x00;
        };
        ASSERT_EQ(link::page_read_size(run), 256) << c.part;
        link::read_memory_page(run);
        const auto writes = platform.data_writes();
        std::vector<std::uint8_t> sent(258, (c.sent & 1) != 0 ? 0xFF : 0x00);
        sent[0] = 0x30;
        sent[1] = c.sent;
        EXPECT_EQ(test::mosi_bytes(writes), sent) << c.part;
        EXPECT_EQ(status_reads, 2048) << c.part;
        EXPECT_EQ(std::vector(run.state.page_buffer.begin(), run.state.page_buffer.end()), page)
            << c.part;
        EXPECT_EQ(run.state.spi_in, page.back()) << c.part;
        for (std::uint8_t w : writes) EXPECT_EQ(w & 0x9F, 0x10) << c.part << ": RESET held";
    }
}

// A programmer of whole instructions stands behind the port: it moves four bytes and returns
// one, so no memory is read by page through it.
struct NoPages final : Programmer {
    Capabilities capabilities() override { return {.lengths = 1U << 4}; }
    void raise_reset(const ProgrammingSetup&) override {}
    void send(const Instruction&) override {}
    void send(const CheckedWrite&) override {}
    Answer answer(std::span<std::uint8_t>) override { return {.byte = 0xFF}; }
    void hold(std::uint32_t) override {}
    void release() override {}
};

// Where the row gives a memory a page read and the programmer takes pages, it is read by page.
TEST_F(Instructions, APageIsReadWhereTheRowAndTheProgrammerBothTakeIt) {
    NoPages programmer;
    struct Case {
        const char* part;
        std::uint8_t mem;
        bool programmer;
        std::uint16_t size;
    };
    for (const Case& c : {Case{"AT89S8252", 'F', false, 0}, Case{"AT89S8252", 'E', false, 0},
                          Case{"AT89S51", 'F', false, 256}, Case{"AT89S52", 'F', false, 256},
                          Case{"AT89S52", 'F', true, 0}}) {
        run.state.part = &test::part(c.part);
        run.state.mem_letter = c.mem;
        run.state.programmer = c.programmer ? &programmer : nullptr;
        EXPECT_EQ(link::page_read_size(run), c.size)
            << c.part << " " << c.mem << (c.programmer ? " through a programmer" : "");
    }
    run.state.programmer = nullptr;
}

// Before its own enable, the AT89S8252 is sent the probe for an AT89S51 or AT89S52: their
// enable, its answer clocked in (16 writes, 8 status reads), and two bytes of zeros; to it an
// enable and a frame of zeros. 1 + 72 + 16 + 48 + 72 writes.
TEST_F(Instructions, ProgrammingModeRaisesResetThenSendsEnable) {
    run.state.port_shadow = 0;
    link::enter_programming_mode(run);
    const auto writes = platform.data_writes();
    ASSERT_EQ(writes.size(), 209u);
    EXPECT_EQ(writes.front(), 0x10);
    EXPECT_EQ(test::mosi_bytes(writes), test::after_probe({0xAC, 0x53, 0x00}));
    EXPECT_EQ(run.state.spi_out, 0x00);
}

// A chip that answers the probe with 69h, then with these signature bytes; MISO high after.
std::function<std::uint8_t()> answering(std::vector<std::uint8_t> bytes) {
    return [bytes, bit = std::size_t{0}]() mutable -> std::uint8_t {
        const std::size_t byte = bit / 8, shift = 7 - bit % 8;
        ++bit;
        if (byte >= bytes.size()) return 0x40;
        return ((bytes[byte] >> shift) & 1) != 0 ? 0x40 : 0x00;
    };
}

// What answered the probe, on an AT89S8252's run and where the part is to be found: a known
// signature names its part, one of no part ends the run with exit code 11, no answer (MISO
// high throughout) leaves the AT89S8252.
TEST_F(Instructions, ProbeAnswersEndOrNameThePart) {
    struct Case {
        const char* what;
        bool find;  // find_chip_part; otherwise enter_programming_mode
        std::vector<std::uint8_t> answers;
        std::optional<int> exit_code;
        std::string note;
        const parts::Part* part;  // RunState::part after it
    };
    const std::string kNone =
        "a chip answered as an AT89S51 or AT89S52 does, with the signature 1E 53 06, which is "
        "none of theirs";
    const Case kCases[] = {
        {"known, entering",
         false,
         {0x69, 0x1E, 0x52, 0x06},
         11,
         "an AT89S52 answered (signature 1E 52 06); give --chip=at89s52",
         &test::part("AT89S8252")},
        {"unknown, entering",
         false,
         {0x69, 0x1E, 0x53, 0x06},
         11,
         kNone + "; it is not an AT89S8252 either",
         &test::part("AT89S8252")},
        {"none, entering", false, {}, std::nullopt, "", &test::part("AT89S8252")},
        {"known, finding",
         true,
         {0x69, 0x1E, 0x51, 0x06},
         std::nullopt,
         "--chip=auto: an AT89S51 answered (signature 1E 51 06)",
         &test::part("AT89S51")},
        {"unknown, finding",
         true,
         {0x69, 0x1E, 0x53, 0x06},
         11,
         "--chip=auto: " + kNone,
         &test::part("AT89S8252")},
        {"none, finding",
         true,
         {0x68},
         std::nullopt,
         "--chip=auto: no AT89S51 or AT89S52 answered the programming enable; an AT89S8252 is "
         "assumed (it has no signature to read)",
         &test::part("AT89S8252")},
    };
    for (const Case& c : kCases) {
        platform.notes.clear();
        run.state.part = &test::part("AT89S8252");
        platform.status_source = answering(c.answers);
        const auto code = test::exit_code_of([&] {
            if (c.find)
                link::find_chip_part(run);
            else
                link::enter_programming_mode(run);
        });
        EXPECT_EQ(code, c.exit_code) << c.what;
        EXPECT_EQ(platform.notes,
                  c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note})
            << c.what;
        EXPECT_EQ(run.state.part, c.part) << c.what;
        if (code || c.find) {
            EXPECT_EQ(platform.last_data_write, 0x00) << c.what << ": released";
        }
    }
}

TEST_F(Instructions, ReleaseDrivesEveryLineLowWithoutTouchingTheShadow) {
    run.state.port_shadow = 0x30;
    link::release_port(run);
    EXPECT_EQ(platform.data_writes(), std::vector<std::uint8_t>{0x00});
    EXPECT_EQ(run.state.port_shadow, 0x30);
}

}  // namespace
}  // namespace kelpor
