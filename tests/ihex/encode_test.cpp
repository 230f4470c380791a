// Encoding: the exact records written, and that decoding gives back what was encoded.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "ihex/ihex.h"

namespace kelpor::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(EncodeTest, BytesFromZeroInRecordsOfSixteen) {
    Bytes bytes(17);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(ihex::encode(bytes),
              ":10000000000102030405060708090A0B0C0D0E0F78\n"
              ":0100100010DF\n"
              ":00000001FF\n");
    EXPECT_EQ(ihex::encode(Bytes{}), ":00000001FF\n");
}

// Records end at 16-byte boundaries, and a linear base record comes where the upper half of
// the address changes.
TEST(EncodeTest, ImageWithGapsAndAbove64K) {
    ihex::Image image;
    ASSERT_EQ(image.add(0x0E, Bytes{0xA0, 0xA1, 0xA2}), std::nullopt);
    ASSERT_EQ(image.add(0xFFFF, Bytes{0xB0, 0xB1}), std::nullopt);
    ASSERT_EQ(image.add(0x20010, Bytes{0xC0}), std::nullopt);
    const std::string text = ihex::encode(image);
    EXPECT_EQ(text,
              ":02000E00A0A1AF\n"
              ":01001000A24D\n"
              ":01FFFF00B051\n"
              ":020000040001F9\n"
              ":01000000B14E\n"
              ":020000040002F8\n"
              ":01001000C02F\n"
              ":00000001FF\n");
    const auto decoded = ihex::decode(text);
    ASSERT_TRUE(std::holds_alternative<ihex::Image>(decoded));
    EXPECT_EQ(std::get<ihex::Image>(decoded), image);
}

}  // namespace
}  // namespace kelpor::test
