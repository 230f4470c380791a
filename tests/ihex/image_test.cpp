// The image a file gives: runs that merge where they meet in whatever order they come,
// conflicts refused without a change, and the views of the image.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "ihex/ihex.h"

namespace kelpor::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Runs = ihex::Image::Runs;

ihex::Image image_of(const std::vector<std::pair<std::uint32_t, Bytes>>& adds) {
    ihex::Image image;
    for (const auto& [address, bytes] : adds) EXPECT_EQ(image.add(address, bytes), std::nullopt);
    return image;
}

struct MergeCase {
    const char* what;
    std::vector<std::pair<std::uint32_t, Bytes>> adds;
    Runs runs;
};

void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.what; }

const MergeCase kMergeCases[] = {
    {"apart", {{0x10, {1}}, {0x12, {2}}}, {{0x10, {1}}, {0x12, {2}}}},
    {"touching after", {{0x10, {1, 2}}, {0x12, {3}}}, {{0x10, {1, 2, 3}}}},
    {"touching before", {{0x12, {3}}, {0x10, {1, 2}}}, {{0x10, {1, 2, 3}}}},
    {"bridging two runs", {{0x10, {1}}, {0x14, {5}}, {0x11, {2, 3, 4}}}, {{0x10, {1, 2, 3, 4, 5}}}},
    {"covering runs, same values",
     {{0x11, {2}}, {0x13, {4}}, {0x10, {1, 2, 3, 4, 5}}},
     {{0x10, {1, 2, 3, 4, 5}}}},
    {"inside a run", {{0x10, {1, 2, 3, 4}}, {0x11, {2, 3}}}, {{0x10, {1, 2, 3, 4}}}},
    {"nothing", {{0x10, {}}}, {}},
    {"up to the last address",
     {{0xFFFFFFFE, {1, 2}}, {0xFFFFFFFD, {0}}},
     {{0xFFFFFFFD, {0, 1, 2}}}},
};

class ImageMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(ImageMerge, RunsMergeWhereTheyMeet) {
    EXPECT_EQ(image_of(GetParam().adds).runs(), GetParam().runs);
}

INSTANTIATE_TEST_SUITE_P(Adds, ImageMerge, ::testing::ValuesIn(kMergeCases));

TEST(ImageTest, ConflictNamesTheLowestAddressAndChangesNothing) {
    ihex::Image image = image_of({{0x10, {1, 2, 3}}, {0x20, {7, 8}}});
    const ihex::Image before = image;
    EXPECT_EQ(image.add(0x11, Bytes(16, 9)), std::optional<std::uint32_t>(0x11));
    EXPECT_EQ(image.add(0x0F, Bytes{0, 1, 2, 4}), std::optional<std::uint32_t>(0x12));
    EXPECT_EQ(image.add(0x13, Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 9}),
              std::optional<std::uint32_t>(0x21));
    EXPECT_EQ(image, before);
}

TEST(ImageTest, ViewsOfTheImage) {
    const ihex::Image image = image_of({{0x02, {0xA1, 0xA2}}, {0x06, {0xB1}}, {0x1000, {0xC1}}});
    EXPECT_EQ(image.end(), 0x1001u);
    EXPECT_EQ(image.at(0x03), std::optional<std::uint8_t>(0xA2));
    EXPECT_EQ(image.at(0x04), std::nullopt);
    EXPECT_EQ(image.at(0x00), std::nullopt);
    EXPECT_EQ(ihex::Image().end(), 0u);

    // Only what lies below the memory's size is copied, over what the memory held.
    Bytes memory(7, 0xEE);
    image.copy_to(memory);
    EXPECT_EQ(memory, (Bytes{0xEE, 0xEE, 0xA1, 0xA2, 0xEE, 0xEE, 0xB1}));
    Bytes short_memory(3, 0xEE);
    image.copy_to(short_memory);
    EXPECT_EQ(short_memory, (Bytes{0xEE, 0xEE, 0xA1}));
}

}  // namespace
}  // namespace kelpor::test
