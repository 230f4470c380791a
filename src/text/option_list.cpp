/*
 * Matches option text against a table of rows and turns rows back into text for messages.
 * match_option judges one item by itself; OptionReader::read adds the memory of earlier items that
 * catches repeats. Items, values and refusals are views into the caller's text, which must outlive
 * them and the reader.
 */
#include "text/option_list.h"

#include <optional>

namespace kelpor::text {
namespace {

// The number (less one) with which `name` names the row; nullopt where it names another.
std::optional<std::size_t> names_row(const OptionName& row, std::string_view name) {
    if (row.numbered == 0)
        return name == row.name ? std::make_optional<std::size_t>(0) : std::nullopt;
    // Exactly one character may follow the stem, so "--lpt12" fails here, and back() below has a
    // character to read.
    if (name.size() != row.name.size() + 1 || !name.starts_with(row.name)) return std::nullopt;
    const char digit = name.back();
    // One digit is compared, so `numbered` must not exceed 9.
    if (digit < '1' || digit > static_cast<char>('0' + row.numbered)) return std::nullopt;
    return static_cast<std::size_t>(digit - '1');
}

}  // namespace

OptionRead match_option(std::span<const OptionName> rows, std::string_view item) {
    const auto equals = item.find('=');
    const std::string_view name = item.substr(0, equals);
    const bool has_value = equals != std::string_view::npos;
    // The first row that matches decides, even when it refuses the item over its value.
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const auto number = names_row(rows[row], name);
        if (!number) continue;
        const bool takes_value = !rows[row].value.empty();
        if (takes_value && !has_value)
            return OptionRefusal{OptionFault::lacks_value, item, row, *number};
        if (!takes_value && has_value)
            return OptionRefusal{OptionFault::takes_no_value, item, row, *number};
        // "stuck=" passes with an empty value: only a missing "=" counts as lacking one.
        return OptionItem{item, row, *number, has_value ? item.substr(equals + 1) : ""};
    }
    return OptionRefusal{OptionFault::unknown, item};
}

OptionRead OptionReader::read(std::string_view item) {
    const OptionRead read = match_option(rows_, item);
    const auto* found = std::get_if<OptionItem>(&read);
    if (!found) return read;
    for (const OptionItem& earlier : read_)
        if (earlier.row == found->row && earlier.number == found->number)
            return OptionRefusal{OptionFault::given_twice, item, found->row, found->number,
                                 earlier.item};
    // Only accepted items are remembered, so a refused one never makes a later one a repeat.
    read_.push_back(*found);
    return read;
}

std::string option_name(const OptionName& row, std::size_t number) {
    std::string name(row.name);
    if (row.numbered != 0) name += static_cast<char>('1' + number);
    return name;
}

std::string option_list(std::span<const OptionName> rows) {
    std::string list;
    for (const OptionName& row : rows) {
        if (!list.empty()) list += ", ";
        list += row.name;
        if (!row.value.empty()) list += "=" + std::string(row.value);
    }
    return list;
}

std::vector<std::string_view> split_list(std::string_view list) {
    std::vector<std::string_view> items;
    for (;;) {
        const auto comma = list.find(',');
        items.push_back(list.substr(0, comma));
        if (comma == std::string_view::npos) return items;
        // The return above must come first: npos + 1 wraps to 0 and the loop would never end.
        list.remove_prefix(comma + 1);
    }
}

}  // namespace kelpor::text
