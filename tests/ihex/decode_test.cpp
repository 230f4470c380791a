// Decoding: the forms a file may take, and each refusal with the line it names, whether the
// text comes whole or in pieces. The refusals a user meets most (bad checksum, odd digits,
// short lines, a missing end record, overlaps) are shown end to end in
// tests/e2e/ihex_test.cpp; these are the rest.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "hex_text.h"
#include "ihex/ihex.h"
#include "piecewise_decode.h"

namespace kelpor::test {
namespace {

struct AcceptCase {
    const char* what;
    std::string text;
    ihex::Image::Runs runs;
};

void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.what; }

const std::vector<std::uint8_t> k255Bytes(255, 0xA5);

const AcceptCase kAcceptCases[] = {
    {"records out of order, as SDCC writes them",
     ":03000300020116E1\n:03005F0002000399\n:03000000020006F5\n:00000001FF\n",
     {{0x00, {0x02, 0x00, 0x06, 0x02, 0x01, 0x16}}, {0x5F, {0x02, 0x00, 0x03}}}},
    {"lower case, CR LF, no last line end",
     ":0400100001a2b3c4d2\r\n:00000001ff",
     {{0x10, {0x01, 0xA2, 0xB3, 0xC4}}}},
    {"extended segment address",
     ":020000021000EC\n:02000400AA55FB\n:00000001FF\n",
     {{0x10004, {0xAA, 0x55}}}},
    {"extended linear address, up to its segment's last byte",
     ":020000040001F9\n:01FFFF005AA7\n:00000001FF\n",
     {{0x1FFFF, {0x5A}}}},
    {"start addresses are ignored",
     ":0400000300001234B3\n:0400000500000100F6\n:0100000001FE\n:00000001FF\n",
     {{0x00, {0x01}}}},
    {"an overlap with the same values",
     ":040000001122334452\n:020001002233A8\n:00000001FF\n",
     {{0x00, {0x11, 0x22, 0x33, 0x44}}}},
    {"only the end record", ":00000001FF\n", {}},
    {"nothing read after the end record's line",
     ":0100000001FE\n:00000001FF\n:01001000559A\nx:\n",
     {{0x00, {0x01}}}},
    {"the longest record: 255 bytes, 521 characters",
     test::hex_record(0x00, 0x10, k255Bytes) + ":00000001FF",
     {{0x10, k255Bytes}}},
};

class DecodeAccepts : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(DecodeAccepts, GivesTheImage) {
    const auto decoded = ihex::decode(GetParam().text);
    if (const auto* error = std::get_if<ihex::DecodeError>(&decoded))
        FAIL() << "line " << error->line << ": " << error->message;
    EXPECT_EQ(std::get<ihex::Image>(decoded).runs(), GetParam().runs);
}

INSTANTIATE_TEST_SUITE_P(Forms, DecodeAccepts, ::testing::ValuesIn(kAcceptCases));

struct RefuseCase {
    const char* what;
    std::string text;
    std::size_t line;
    std::string message;
};

void PrintTo(const RefuseCase& c, std::ostream* os) { *os << c.what; }

const RefuseCase kRefuseCases[] = {
    {"unknown record type", ":00000006FA\n:00000001FF\n", 1, "unknown record type 06h"},
    {"end record with data", ":0100000100FE\n", 1,
     "an end-of-file record has 0 bytes of data, this one 1"},
    {"segment address of three bytes", ":03000002000000FB\n:00000001FF\n", 1,
     "an extended segment address record has 2 bytes of data, this one 3"},
    {"data past its 64 KB segment", ":10FFF800000102030405060708090A0B0C0D0E0F81\n:00000001FF\n", 1,
     "the record runs past the end of its 64 KB segment: 16 bytes from offset FFF8h"},
    {"a blank on the end record's line", ":00000001FF \n", 1,
     "a blank is not a hex digit (column 12)"},
    {"1Ah on the end record's line", ":00000001FF\x1A", 1,
     "byte 1Ah is not a hex digit (column 12)"},
    {"an empty line", ":01001000AA45\n\n:00000001FF\n", 2, "empty line"},
    {"no colon", ":01001000AA45\n01001000AA45\n", 2,
     "the line does not begin with ':' but with '0'"},
    {"a lone CR is no line end", ":01001000AA45\r:00000001FF\n", 1,
     "byte 0Dh is not a hex digit (column 14)"},
    {"a blank", ":01001000 AA45\n", 1, "a blank is not a hex digit (column 10)"},
    {"line numbers count CR LF lines", ":01001000AA45\r\n\r\n:00000001FF\r\n", 2, "empty line"},
    {"conflict above 64 KB", ":020000040001F9\n:01FFFF005AA7\n:02FFFE000102FE\n", 3,
     "address 1FFFFh is given 02h here and 5Ah on line 2"},
    {"conflict names the record that gave the byte",
     ":020000000304F7\n:01001000AA45\n:0100000001FE\n", 3,
     "address 0000h is given 01h here and 03h on line 1"},
    {"a line past the longest record, refused there", ":" + std::string(521, '0') + "x\n", 1,
     "the line runs past column 521, where the longest record ends"},
    {"a lone CR at the start of a line", ":00000001FF\r\r\n", 1,
     "byte 0Dh is not a hex digit (column 12)"},
};

class DecodeRefuses : public ::testing::TestWithParam<RefuseCase> {};

TEST_P(DecodeRefuses, NamesTheLine) {
    const auto decoded = ihex::decode(GetParam().text);
    const auto* error = std::get_if<ihex::DecodeError>(&decoded);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->line, GetParam().line);
    EXPECT_EQ(error->message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Faults, DecodeRefuses, ::testing::ValuesIn(kRefuseCases));

// Every split of a line, a CR LF split between two pieces among them, decodes as the whole.
constexpr std::size_t kPieceSizes[] = {1, 2, 3, 7, 64};

TEST_P(DecodeAccepts, GivesTheImageInAnyPieces) {
    for (const std::size_t size : kPieceSizes) {
        const auto decoded = test::decode_in_pieces(GetParam().text, size);
        if (const auto* error = std::get_if<ihex::DecodeError>(&decoded))
            FAIL() << "pieces of " << size << ", line " << error->line << ": " << error->message;
        EXPECT_EQ(std::get<ihex::Image::Runs>(decoded), GetParam().runs) << "pieces of " << size;
    }
}

TEST_P(DecodeRefuses, NamesTheLineInAnyPieces) {
    for (const std::size_t size : kPieceSizes) {
        const auto decoded = test::decode_in_pieces(GetParam().text, size);
        const auto* error = std::get_if<ihex::DecodeError>(&decoded);
        ASSERT_NE(error, nullptr) << "pieces of " << size;
        EXPECT_EQ(error->line, GetParam().line) << "pieces of " << size;
        EXPECT_EQ(error->message, GetParam().message) << "pieces of " << size;
    }
}

// After the end record's line the decoder only counts lines, up to the first that holds more
// than blanks and 1Ah, which it names: whole or in pieces.
TEST(DecodeTest, NamesTheFirstLineItIgnoresAfterTheEnd) {
    const std::pair<std::string, std::size_t> kTails[] = {
        {"", 0},
        {"\n\n \t\r\n\x1A", 0},
        {"\r\n\v\f\n", 0},
        {":00000001FF\n", 2},
        {"\n\n  :01001000559A\n:00000001FF\n", 4},
        {"\x1A\x1Ajunk", 2},
        {std::string("\n\0", 2), 3},
    };
    for (const auto& [tail, ignored] : kTails)
        for (const std::size_t size : kPieceSizes) {
            ihex::Decoder decoder([](const ihex::DataRecord&) { return std::nullopt; });
            const std::string text = ":00000001FF\n" + tail;
            for (std::size_t at = 0; at < text.size(); at += size)
                ASSERT_TRUE(decoder.feed(std::string_view(text).substr(at, size)));
            ASSERT_TRUE(decoder.finish());
            EXPECT_EQ(decoder.end_record_line(), 1u);
            EXPECT_EQ(decoder.ignored_line(), ignored)
                << ::testing::PrintToString(tail) << ", pieces of " << size;
        }
}

// Records from the highest address down, each just below the one before, cost what they cost
// in ascending order: each is put in front of what is there without copying it.
TEST(DecodeTest, DescendingRecordsMakeOneRun) {
    constexpr std::size_t kRecords = 200000;
    const auto decoded = ihex::decode(test::counting_hex(kRecords, test::Order::Descending));
    ASSERT_TRUE(std::holds_alternative<ihex::Image>(decoded));
    const auto runs = std::get<ihex::Image>(decoded).runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs.begin()->first, 0u);
    const std::vector<std::uint8_t>& bytes = runs.begin()->second;
    ASSERT_EQ(bytes.size(), 16 * kRecords);
    for (std::size_t at = 0; at < bytes.size(); ++at)
        if (bytes[at] != test::counting_byte(at)) FAIL() << "address " << at;
}

}  // namespace
}  // namespace kelpor::test
