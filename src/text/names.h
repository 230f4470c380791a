// Names as the parts' tables and their users compare and list them: the same name in any case
// of its letters, a name in lower case as an option takes it, names joined for a sentence, and
// the largest of a size over a table. The programmer's rows (parts/) and the simulated chips'
// models (sim/) are kept apart on purpose; what both do with their names is done here once.
// Pure: the standard library only.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace kelpor::text {

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The same name in any case of its letters: "at89s52" and "AT89S52".
constexpr bool same_name(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return lower(x) == lower(y); });
}

// "at89s52", as an option takes a name.
inline std::string lower_case(std::string_view name) {
    std::string shown(name);
    for (char& c : shown) c = lower(c);
    return shown;
}

// "a, b and c", with `last` ("and", "or") before the last.
inline std::string joined(const std::vector<std::string>& names, std::string_view last) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " " + std::string(last) + " " : ", ";
        text += names[i];
    }
    return text;
}

// The largest `size(row)` over `rows`; 0 for none.
template <typename Rows, typename Size>
constexpr auto largest(const Rows& rows, Size size) {
    decltype(size(*std::begin(rows))) most{};
    for (const auto& row : rows) most = std::max(most, size(row));
    return most;
}

}  // namespace kelpor::text
