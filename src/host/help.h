// The rows of the host help, within 80 columns: a name, then its help from column 34, wrapped
// at blanks, and where the help holds a line break, onto lines of their own that start there
// too. The option table (options.cpp) and the device table (devices.cpp) list themselves this
// way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelpor::host {

// Adds the row, each line ending in CR LF: `indent` blanks, the name, at least one blank, the
// help. A name that runs to column 34 or beyond puts the help one blank after it.
void add_help_row(std::string& text, std::size_t indent, std::string_view name,
                  std::string_view help);

// A row's help as a table holds it: a text, or where the help names what another table lists
// (the parts), the function that makes it from that table.
class HelpText {
  public:
    constexpr HelpText(const char* text) : text_(text) {}
    constexpr HelpText(std::string (*made)()) : made_(made) {}
    std::string operator()() const { return made_ ? made_() : std::string(text_); }

  private:
    std::string_view text_;
    std::string (*made_)() = nullptr;
};

}  // namespace kelpor::host
