// The host's side of the firmware's frames (arduino/firmware_frames.h) against known answers:
// CRC-16/ARC's check value, frames as docs/firmware-protocol.md lays them out byte for byte,
// the decoder's refusals, a batch's layout and the split of its answer, and the bodies the
// firmware sent on the Uno bench.
#include "arduino/firmware_frames.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace kelpor::arduino::firmware {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(FirmwareCrc, IsCrc16Arc) {
    EXPECT_EQ(crc16_arc(bytes_of("123456789")), 0xBB3D);
    EXPECT_EQ(crc16_arc({}), 0x0000);
    // The CRC of a body followed by its own CRC, low byte first, is 0: the firmware's check.
    Bytes body = bytes_of("KELPOR");
    const std::uint16_t crc = crc16_arc(body);
    body.insert(body.end(), {static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8)});
    EXPECT_EQ(crc16_arc(body), 0);
}

TEST(FirmwareFraming, EscapesEndAndEscInTheBodyAndTheCrc) {
    const Bytes body{0x01, 0xC0, 0xDB, 0x02};
    const std::uint16_t crc = crc16_arc(body);
    Bytes expected{0xC0, 0x01, 0xDB, 0xDC, 0xDB, 0xDD, 0x02};
    for (const std::uint8_t byte :
         {static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8)}) {
        if (byte == 0xC0)
            expected.insert(expected.end(), {0xDB, 0xDC});
        else if (byte == 0xDB)
            expected.insert(expected.end(), {0xDB, 0xDD});
        else
            expected.push_back(byte);
    }
    expected.push_back(0xC0);
    EXPECT_EQ(encode_frame(body), expected);
}

TEST(FirmwareFraming, DecodesWhatItEncodesFedAByteAtATime) {
    const Bytes first{0x81, 0xC0, 0xDB, 0x00}, second{0x90, 0x05, 0x00};
    Bytes line = encode_frame(first);
    const Bytes more = encode_frame(second);
    line.insert(line.end(), more.begin(), more.end());
    FrameDecoder decoder;
    std::vector<FrameDecoder::Frame> frames;
    for (const std::uint8_t byte : line)
        for (auto& frame : decoder.feed(std::span(&byte, 1))) frames.push_back(std::move(frame));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0].good);
    EXPECT_EQ(frames[0].body, first);
    EXPECT_TRUE(frames[1].good);
    EXPECT_EQ(frames[1].body, second);
}

// Each way a frame can come damaged gives one frame that is not good, and the frame after it
// is decoded whole.
TEST(FirmwareFraming, ADamagedFrameIsNotGoodAndTheNextIs) {
    const Bytes body{0x91, 0x07, 0x00, 0x42};
    const Bytes frame = encode_frame(body);
    struct Case {
        const char* what;
        Bytes line;
    };
    Bytes flipped = frame;
    flipped[3] ^= 0x10;
    Bytes lost;
    for (std::size_t i = 0; i < frame.size(); ++i)
        if (i != 2) lost.push_back(frame[i]);
    Bytes bad_escape = frame;
    bad_escape.insert(bad_escape.begin() + 2, {0xDB, 0x41});
    const Case cases[] = {{"a bit flipped", flipped},
                          {"a byte lost", lost},
                          {"an escape of nothing", bad_escape},
                          {"too short for a CRC", {0xC0, 0x12, 0xC0}},
                          {"cut short by an END", Bytes(frame.begin(), frame.end() - 3)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameDecoder decoder;
        Bytes line = c.line;
        if (line.back() != kEnd) line.push_back(kEnd);
        line.insert(line.end(), frame.begin(), frame.end());
        const auto frames = decoder.feed(line);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_FALSE(frames[0].good);
        EXPECT_TRUE(frames[1].good);
        EXPECT_EQ(frames[1].body, body);
    }
    // Two ENDs together are no frame.
    EXPECT_TRUE(FrameDecoder().feed(Bytes{0xC0, 0xC0, 0xC0}).empty());
}

TEST(FirmwareBatch, LaysOutEachItemAsTheProtocolSays) {
    Batch batch(250, 600);
    // AT89S52: read code byte 20 hi lo [in]; page read 30 hi + 256; AT89S8252 write code
    // byte 3-byte instruction, checked; a hold; raw padding of two bytes.
    ASSERT_TRUE(batch.add(Instruction{{0x20, 0x01, 0x23, 0}, 4, 0x08, 0}));
    ASSERT_TRUE(batch.add(Instruction{{0x30, 0x05, 0, 0}, 2, 0, 256}));
    ASSERT_TRUE(
        batch.add(CheckedWrite{Instruction{{0x0A, 0x34, 0x5A, 0}, 3, 0, 0},
                               Instruction{{0x09, 0x34, 0, 0}, 3, 0x04, 0}, 0x5A, 79, 2500000}));
    ASSERT_TRUE(batch.add_hold(500000));
    ASSERT_TRUE(batch.add(Instruction{{0x00, 0x00, 0, 0}, 2, 0, 0}));
    EXPECT_EQ(batch.payload(),
              (Bytes{0x01, 0x84, 0x20, 0x01, 0x23,                    // instruction
                     0x01, 0x0A, 0x30, 0x05, 0x00, 0x01,              // page read
                     0x02, 0x03, 0x0A, 0x34, 0x5A, 0x43, 0x09, 0x34,  // checked write
                     0x5A, 0x4F, 0xC4, 0x09,                          // expected, 79, 2500 us
                     0x03, 0x20, 0xA1, 0x07, 0x00,                    // hold 500000 us
                     0x01, 0x02, 0x00, 0x00}));
    EXPECT_EQ(batch.items(), 5u);
    EXPECT_EQ(batch.answer_length(), 1u + 256u + 2u);
}

// A checked write shaped as the one before it (the same forms, read-backs and wait) carries
// only its bytes sent and the expected byte; one of another shape goes whole again. The wait
// goes in whole microseconds, rounded up: 405.3 us as 406.
TEST(FirmwareBatch, ACheckedWriteShapedAsTheLastGoesAsWriteAgain) {
    const auto write = [](std::uint8_t low, std::uint8_t value, std::uint32_t wait_ns) {
        return CheckedWrite{Instruction{{0x40, 0x01, low, value}, 4, 0, 0},
                            Instruction{{0x20, 0x01, low, 0}, 4, 0x08, 0}, value, 79, wait_ns};
    };
    Batch batch(250, 600);
    ASSERT_TRUE(batch.add(write(0x10, 0xAA, 405300)));
    ASSERT_TRUE(batch.add(write(0x11, 0xBB, 406000)));
    ASSERT_TRUE(batch.add(write(0x12, 0xCC, 2500000)));
    EXPECT_EQ(batch.payload(),
              (Bytes{0x02, 0x04, 0x40, 0x01, 0x10, 0xAA, 0x84, 0x20, 0x01, 0x10, 0xAA, 0x4F, 0x96,
                     0x01,                                                  // the first, whole
                     0x04, 0x40, 0x01, 0x11, 0xBB, 0x20, 0x01, 0x11, 0xBB,  // shaped alike
                     0x02, 0x04, 0x40, 0x01, 0x12, 0xCC, 0x84, 0x20, 0x01, 0x12, 0xCC, 0x4F, 0xC4,
                     0x09}));  // another wait
    EXPECT_EQ(batch.answer_length(), 6u);
}

// Instructions of one form one after another go as a sequence: the form, the count, each one's
// bytes sent; another form, or a page read, begins an item of its own.
TEST(FirmwareBatch, InstructionsOfOneFormGoAsASequence) {
    const auto read = [](std::uint8_t low) {  // an AT89S8252's read of code 01xxh
        return Instruction{{0x09, low, 0, 0}, 3, 0x04, 0};
    };
    Batch batch(250, 600);
    for (const unsigned low : {0x00U, 0x01U, 0x02U})
        ASSERT_TRUE(batch.add(read(static_cast<std::uint8_t>(low))));
    ASSERT_TRUE(batch.add(Instruction{{0xAC, 0x53, 0x00, 0}, 3, 0, 0}));
    ASSERT_TRUE(batch.add(read(0x03)));
    ASSERT_TRUE(batch.add(Instruction{{0x30, 0x01, 0, 0}, 2, 0, 256}));
    ASSERT_TRUE(batch.add(Instruction{{0x30, 0x02, 0, 0}, 2, 0, 256}));
    EXPECT_EQ(batch.payload(),
              (Bytes{0x05, 0x43, 0x03, 0x09, 0x00, 0x09, 0x01, 0x09, 0x02,  // three reads
                     0x01, 0x03, 0xAC, 0x53, 0x00,                          // another form
                     0x01, 0x43, 0x09, 0x03,                                // one read
                     0x01, 0x0A, 0x30, 0x01, 0x00, 0x01,                    // page reads
                     0x01, 0x0A, 0x30, 0x02, 0x00, 0x01}));
    EXPECT_EQ(batch.items(), 7u);
    Bytes data{0x11, 0x22, 0x33, 0x44};
    data.resize(data.size() + 512, 0xEE);
    const auto answers = batch.split(data);
    ASSERT_TRUE(answers);
    ASSERT_EQ(answers->size(), 7u);
    EXPECT_EQ((*answers)[2].byte, 0x33);
    EXPECT_EQ((*answers)[3].byte, 0x00) << "the enable clocks nothing in";
    EXPECT_EQ((*answers)[4].byte, 0x44);
}

TEST(FirmwareBatch, TakesNoItemBeyondItsSizesNorAMalformedOne) {
    Batch batch(11, 3);
    const Instruction read{{0x20, 0x00, 0x00, 0}, 4, 0x08, 0};  // 3 bytes sent, answers 1
    EXPECT_TRUE(batch.add(read));
    EXPECT_TRUE(batch.add(read));
    EXPECT_FALSE(batch.add(read)) << "a sequence of three: 12 bytes of payload";
    Batch answers(100, 2);
    EXPECT_TRUE(answers.add(read));
    EXPECT_TRUE(answers.add(read));
    EXPECT_FALSE(answers.add(read)) << "3 bytes of answer";
    Batch any(100, 600);
    EXPECT_FALSE(any.add(Instruction{{}, 5, 0, 0})) << "five bytes";
    EXPECT_FALSE(any.add(Instruction{{}, 0, 0, 0})) << "no byte";
    EXPECT_FALSE(any.add(Instruction{{}, 2, 0x04, 0})) << "the third byte clocked in of two";
    EXPECT_FALSE(any.add(CheckedWrite{{}, Instruction{{0x20}, 4, 0, 0}, 0, 1, 0}))
        << "a read-back that clocks nothing in";
    EXPECT_FALSE(any.add(CheckedWrite{{}, read, 0, 0, 0})) << "no read-back";
    EXPECT_TRUE(any.empty());
    EXPECT_TRUE(any.add(CheckedWrite{{}, read, 0xFF, 1, 0})) << "a byte only read back";
}

TEST(FirmwareBatch, SplitsItsAnswerPerItem) {
    Batch batch(250, 600);
    batch.add(Instruction{{0xAC, 0x53, 0x00, 0}, 4, 0x08, 0});
    batch.add_hold(10);
    batch.add(Instruction{{0x30, 0x00, 0, 0}, 2, 0, 3});
    const Instruction back{{0x20, 0x00, 0x00, 0}, 4, 0x08, 0};
    batch.add(CheckedWrite{Instruction{{0x40, 0, 0, 0x11}, 4, 0, 0}, back, 0x11, 79, 406000});
    batch.add(CheckedWrite{Instruction{{0x40, 0, 1, 0x22}, 4, 0, 0}, back, 0x22, 79, 406000});
    batch.add(CheckedWrite{Instruction{{0x40, 0, 2, 0x33}, 4, 0, 0}, back, 0x33, 79, 406000});
    const Bytes data{0x69, 0x01, 0x02, 0x03, 0x02, 0x11, 0x4F, 0xA2, 0x80, 0x00};
    const auto answers = batch.split(data);
    ASSERT_TRUE(answers);
    ASSERT_EQ(answers->size(), 5u);
    EXPECT_EQ((*answers)[0].byte, 0x69);
    EXPECT_EQ((*answers)[1].page, (Bytes{0x01, 0x02, 0x03}));
    EXPECT_EQ((*answers)[1].byte, 0x03);
    EXPECT_TRUE((*answers)[2].matched);
    EXPECT_EQ((*answers)[2].tries, 2);
    EXPECT_FALSE((*answers)[3].matched);
    EXPECT_FALSE((*answers)[3].skipped);
    EXPECT_EQ((*answers)[3].tries, 15);
    EXPECT_EQ((*answers)[3].byte, 0xA2);
    EXPECT_FALSE((*answers)[4].matched);
    EXPECT_TRUE((*answers)[4].skipped);
    EXPECT_FALSE(batch.split(Bytes(data.begin(), data.end() - 1)));
}

TEST(FirmwareRequests, BodiesAndCosts) {
    EXPECT_EQ(host_body(Kind::hello, 0, 0xFF, Bytes{0x42}), (Bytes{0x01, 0x00, 0xFF, 0x42}));
    EXPECT_EQ(raise_payload({true, 20000, 12, 12, 14}),
              (Bytes{0x01, 0x20, 0x4E, 0x00, 0x00, 0x0C, 0x00, 0x0C, 0x00, 0x0E, 0x00}));
    EXPECT_EQ(baud_payload(500000), (Bytes{0x20, 0xA1, 0x07, 0x00}));
    EXPECT_EQ(request_cost(3), 6u);
    EXPECT_EQ(answer_cost(256), 263u);
}

TEST(FirmwareRequests, CyclesLastAtLeastTheTimeAsked) {
    constexpr std::uint32_t kUno = 16000000;
    EXPECT_EQ(cycles_of(750, kUno), 12);
    EXPECT_EQ(cycles_of(734, kUno), 12);  // 8 clocks of 12 MHz and a tenth
    EXPECT_EQ(cycles_of(751, kUno), 13);
    EXPECT_EQ(cycles_of(0, kUno), 0);
    EXPECT_EQ(cycles_of(24000000, kUno), 0xFFFF);
}

// What the firmware sent on the Uno bench, as the bench's pty gave it.
TEST(FirmwareIncoming, ParsesTheFirmwaresBodies) {
    const Bytes identity{0x81, 0x42, 'K',  'E',  'L',  'P',  'O',  'R',  0x01, 0x00, 0x00, 0x24,
                         0xF4, 0x00, 0x00, 0x02, 0x00, 0x04, 0xFF, 0x00, 0x58, 0x02, 0x00};
    const auto parsed = parse_incoming(identity);
    ASSERT_TRUE(parsed && std::holds_alternative<Identity>(*parsed));
    const auto& id = std::get<Identity>(*parsed);
    EXPECT_EQ(id.session, 0x42);
    EXPECT_EQ(id.name, "KELPOR");
    EXPECT_EQ(id.major, 1);
    EXPECT_EQ(id.clock_hz, 16000000u);
    EXPECT_EQ(id.rx_buffer, 512);
    EXPECT_EQ(id.tx_buffer, 1024);
    EXPECT_EQ(id.max_request, 255);
    EXPECT_EQ(id.max_answer, 600);
    EXPECT_EQ(id.expected, 0);

    const auto answer = parse_incoming(Bytes{0x91, 0x01, 0x00, 0x69, 0x1E, 0x52, 0x06});
    ASSERT_TRUE(answer && std::holds_alternative<Answer>(*answer));
    EXPECT_EQ(std::get<Answer>(*answer).request, Kind::batch);
    EXPECT_EQ(std::get<Answer>(*answer).seq, 1);
    EXPECT_EQ(std::get<Answer>(*answer).data, (Bytes{0x69, 0x1E, 0x52, 0x06}));

    const auto status = parse_incoming(Bytes{0x82, 0x42, 0x07, 0x10, 0x02, 0x00, 0x01, 0x00});
    ASSERT_TRUE(status && std::holds_alternative<Status>(*status));
    EXPECT_EQ(std::get<Status>(*status).token, 7);
    EXPECT_EQ(std::get<Status>(*status).expected, 0x10);
    EXPECT_EQ(std::get<Status>(*status).bad, 2);
    EXPECT_EQ(std::get<Status>(*status).dropped, 1);

    EXPECT_FALSE(parse_incoming(Bytes{0x82, 0x42}));
    EXPECT_FALSE(parse_incoming(Bytes{0x91, 0x01}));
    EXPECT_FALSE(parse_incoming(Bytes{0x11, 0x01, 0x00})) << "a host's kind";
    EXPECT_FALSE(parse_incoming(Bytes{}));
}

}  // namespace
}  // namespace kelpor::arduino::firmware
