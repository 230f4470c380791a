// Option lists read by their rows: each item names one row, by name or stem and number, with a
// value where the row takes one and without where it takes none, and no row twice. The first
// fault of an item is its own (what it names, its form) before its place in the list.
#include "text/option_list.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kelpor::text {
namespace {

constexpr OptionName kRows[] = {
    {"--lpt", "DEVICE", 4},
    {"stuck", "ADDR"},
    {"nochip"},
    {"--"},
};

// An item read: "row N number M value V", or the fault and, for given_twice, the earlier item.
std::string shown(const OptionRead& read) {
    if (const auto* item = std::get_if<OptionItem>(&read))
        return "row " + std::to_string(item->row) + " number " + std::to_string(item->number) +
               " value " + std::string(item->value);
    const auto& refusal = std::get<OptionRefusal>(read);
    switch (refusal.fault) {
        case OptionFault::unknown:
            return "unknown";
        case OptionFault::lacks_value:
            return "lacks a value";
        case OptionFault::takes_no_value:
            return "takes no value";
        case OptionFault::given_twice:
            return "twice, first " + std::string(refusal.earlier);
    }
    return "";
}

struct ListCase {
    std::vector<std::string_view> items;
    std::vector<std::string> read;  // one per item, up to the first refusal
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.items); }

const ListCase kLists[] = {
    {{"--lpt1=sim", "--lpt4=", "stuck=12", "nochip", "--"},
     {"row 0 number 0 value sim", "row 0 number 3 value ", "row 1 number 0 value 12",
      "row 2 number 0 value ", "row 3 number 0 value "}},
    {{"stuck=a=b"}, {"row 1 number 0 value a=b"}},
    {{"--lpt1=a", "--lpt2=b", "--lpt1=c"},
     {"row 0 number 0 value a", "row 0 number 1 value b", "twice, first --lpt1=a"}},
    {{"nochip", "nochip"}, {"row 2 number 0 value ", "twice, first nochip"}},
    {{"nochip", "nochip=1"}, {"row 2 number 0 value ", "takes no value"}},
    {{"stuck=1", "stuck"}, {"row 1 number 0 value 1", "lacks a value"}},
    {{"--lpt0=x"}, {"unknown"}},
    {{"--lpt5=x"}, {"unknown"}},
    {{"--lpt12=x"}, {"unknown"}},
    {{"--lpt=x"}, {"unknown"}},
    {{"--lpt"}, {"unknown"}},
    {{"--lpt1"}, {"lacks a value"}},
    {{"--=x"}, {"takes no value"}},
    {{"Stuck=1"}, {"unknown"}},
    {{"stuck1=1"}, {"unknown"}},
    {{""}, {"unknown"}},
};

class OptionLists : public ::testing::TestWithParam<ListCase> {};

TEST_P(OptionLists, ReadEachItemByItsRow) {
    const ListCase& c = GetParam();
    OptionReader reader(kRows);
    std::vector<std::string> read;
    for (const std::string_view item : c.items) {
        const OptionRead one = reader.read(item);
        read.push_back(shown(one));
        if (std::holds_alternative<OptionRefusal>(one)) break;
    }
    EXPECT_EQ(read, c.read);
}

INSTANTIATE_TEST_SUITE_P(Items, OptionLists, ::testing::ValuesIn(kLists));

// A refusal names the row it found for the item, with its number.
TEST(OptionLists, ARefusalNamesItsRow) {
    OptionReader reader(kRows);
    reader.read("--lpt3=a");
    const auto refusal = std::get<OptionRefusal>(reader.read("--lpt3=b"));
    EXPECT_EQ(option_name(kRows[refusal.row], refusal.number), "--lpt3");
    EXPECT_EQ(refusal.item, "--lpt3=b");
}

TEST(OptionLists, AreShownAndSplitAsWritten) {
    EXPECT_EQ(option_list(std::span(kRows).subspan(1, 2)), "stuck=ADDR, nochip");
    EXPECT_EQ(split_list("a,b=1,"), (std::vector<std::string_view>{"a", "b=1", ""}));
    EXPECT_EQ(split_list(""), (std::vector<std::string_view>{""}));
}

}  // namespace
}  // namespace kelpor::text
