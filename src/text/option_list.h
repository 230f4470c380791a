// Options read by the rows of a table: each item NAME or NAME=VALUE (the name up to its first
// "="), naming one row by its name, or for a numbered row by its stem and a number from 1 to N
// ("--lpt2"). A row either takes a value or takes none; each row (and number) may be named once
// in a list. The readers of the host's options and of the device strings' options all read so,
// and word what is wrong in their own way.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelpor::text {

// What the reader needs of a row.
struct OptionName {
    std::string_view name;        // "stuck", "--cp437"; the stem of a numbered row: "--lpt"
    std::string_view value = {};  // the form of its value after "=": "ADDR"; empty: it takes none
    std::size_t numbered = 0;     // N: the row is its stem and a digit from 1 to N
};

// An item read: the row it names, the number (less one) of a numbered row, its value.
struct OptionItem {
    std::string_view item;  // as given: "stuck=12"
    std::size_t row = 0;
    std::size_t number = 0;
    std::string_view value;  // after the "="; empty where there is none
};

enum class OptionFault {
    unknown,         // it names no row
    lacks_value,     // NAME alone, for a row that takes a value
    takes_no_value,  // NAME=..., for a row that takes none
    given_twice,     // an earlier item of the list named the same row and number
};

struct OptionRefusal {
    OptionFault fault;
    std::string_view item;
    std::size_t row = 0;  // but for unknown: the row it names
    std::size_t number = 0;
    std::string_view earlier = {};  // given_twice: the item that named it first
};

using OptionRead = std::variant<OptionItem, OptionRefusal>;

// The row `item` names and its value, or why it names none that fits: unknown, lacks_value or
// takes_no_value.
OptionRead match_option(std::span<const OptionName> rows, std::string_view item);

// The items of one list in turn, each as match_option reads it and named once.
class OptionReader {
  public:
    explicit OptionReader(std::span<const OptionName> rows) : rows_(rows) {}
    OptionRead read(std::string_view item);

  private:
    std::span<const OptionName> rows_;
    std::vector<OptionItem> read_;
};

// "--lpt2", "stuck": the option an item of the row and number is, without its value.
std::string option_name(const OptionName& row, std::size_t number = 0);

// "nochip, stuck=ADDR, write-us=N": the rows as a list of them shows them.
std::string option_list(std::span<const OptionName> rows);

// The items of a comma-separated list: "a,b=1," is "a", "b=1" and "".
std::vector<std::string_view> split_list(std::string_view list);

// The reader's view of a table's rows, made where the table is: `name` gives a row's
// OptionName (a member pointer, or a function of the row).
template <typename Row, std::size_t N, typename Name>
constexpr std::array<OptionName, N> option_names(const Row (&rows)[N], Name name) {
    std::array<OptionName, N> names{};
    for (std::size_t i = 0; i < N; ++i) names[i] = std::invoke(name, rows[i]);
    return names;
}
template <typename Row, std::size_t N, typename Name>
constexpr std::array<OptionName, N> option_names(const std::array<Row, N>& rows, Name name) {
    std::array<OptionName, N> names{};
    for (std::size_t i = 0; i < N; ++i) names[i] = std::invoke(name, rows[i]);
    return names;
}

}  // namespace kelpor::text
