// Names as the parts' rows and the simulated chips' models compare and list them.
#include "text/names.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace kelpor {
namespace {

TEST(Names, AreTheSameInAnyCaseOfTheirLetters) {
    EXPECT_TRUE(text::same_name("at89s52", "AT89S52"));
    EXPECT_TRUE(text::same_name("At89S8252", "AT89S8252"));
    EXPECT_FALSE(text::same_name("at89s5", "AT89S52"));
    EXPECT_FALSE(text::same_name("at89s52 ", "AT89S52"));
    EXPECT_FALSE(text::same_name("at89s5@", "AT89S5`"));  // only A to Z fold
    EXPECT_EQ(text::lower_case("AT89S52"), "at89s52");
}

TEST(Names, AreJoinedForASentence) {
    struct Case {
        std::vector<std::string> names;
        const char* joined;
    };
    for (const Case& c : {Case{{}, ""}, Case{{"a"}, "a"}, Case{{"a", "b"}, "a or b"},
                          Case{{"a", "b", "c"}, "a, b or c"}})
        EXPECT_EQ(text::joined(c.names, "or"), c.joined);
}

TEST(Names, TheLargestOfASizeOverATable) {
    constexpr std::array<std::uint16_t, 3> sizes{2048, 8192, 4096};
    static_assert(text::largest(sizes, [](std::uint16_t s) { return s; }) == 8192);
    EXPECT_EQ(text::largest(std::vector<int>{}, [](int s) { return s; }), 0);
}

}  // namespace
}  // namespace kelpor
