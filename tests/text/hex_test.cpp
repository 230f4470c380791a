// Hex as the messages write it: upper case, zeros in front up to the width, never cut.
#include "text/hex.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kelpor::text {
namespace {

struct HexCase {
    std::uint64_t value;
    int width;
    const char* digits;
};

TEST(Hex, PadsToTheWidthAndNeverCuts) {
    const HexCase kCases[] = {
        {0, 0, "0"},
        {0, 1, "0"},
        {0, 4, "0000"},
        {0x5A, 2, "5A"},
        {0xA, 2, "0A"},
        {0x378, 4, "0378"},
        {0xABCDEF, 2, "ABCDEF"},
        {0x12345, 4, "12345"},
        {0xFFFFFFFFFFFFFFFF, 4, "FFFFFFFFFFFFFFFF"},
    };
    for (const HexCase& c : kCases) {
        EXPECT_EQ(hex(c.value, c.width), c.digits) << c.value << " in " << c.width;
        EXPECT_EQ(hex_h(c.value, c.width), std::string(c.digits) + "h") << c.value;
    }
}

}  // namespace
}  // namespace kelpor::text
