// The rows of the host help, within 80 columns: a name, then its help from column 34, wrapped
// at blanks, and where the help holds a line break, onto lines of their own that start there
// too. The option table (options.cpp) and
// the device table (devices.cpp) list themselves this way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelpor::host {

// Adds the row, each line ending in CR LF: `indent` blanks, the name, at least one blank, the
// help. A name that runs to column 34 or beyond puts the help one blank after it.
void add_help_row(std::string& text, std::size_t indent, std::string_view name,
                  std::string_view help);

}  // namespace kelpor::host
