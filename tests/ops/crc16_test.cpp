// CRC-16/ARC, the program's and the tests' reference, against the known answers: the check
// value of the catalogue of CRCs, and what nothing gives.
#include "ops/crc16.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "console_text.h"
#include "images.h"

namespace kelpor {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Crc16, GivesTheKnownAnswers) {
    const std::vector<std::uint8_t> check = bytes_of("123456789");
    EXPECT_EQ(ops::crc16_arc(check), 0xBB3D);
    EXPECT_EQ(test::reference_crc16_arc(check), 0xBB3D);
    EXPECT_EQ(ops::crc16_arc({}), 0x0000);
    EXPECT_EQ(test::reference_crc16_arc({}), 0x0000);
}

// The program's and the reference agree beyond the check value: every length up to a page and
// an image of a whole memory.
TEST(Crc16, TheProgramAndTheReferenceAgree) {
    const std::vector<std::uint8_t> image = test::pattern(8192, 5);
    for (std::size_t n = 0; n <= 256; ++n) {
        const std::vector<std::uint8_t> part(image.begin(),
                                             image.begin() + static_cast<std::ptrdiff_t>(n));
        ASSERT_EQ(ops::crc16_arc(part), test::reference_crc16_arc(part)) << n;
    }
    EXPECT_EQ(ops::crc16_arc(image), test::reference_crc16_arc(image));
    EXPECT_EQ(test::crc_line(bytes_of("123456789")), std::string(msg_crc_label) + "3DBB\r\n");
}

}  // namespace
}  // namespace kelpor
