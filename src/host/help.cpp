#include "host/help.h"

#include <algorithm>

namespace kelpor::host {

void add_help_row(std::string& text, std::size_t indent, std::string_view name,
                  std::string_view help) {
    constexpr std::size_t kHelpColumn = 34;
    constexpr std::size_t kWidth = 80;
    std::string line = std::string(indent, ' ') + std::string(name);
    line.resize(std::max(line.size() + 1, kHelpColumn), ' ');
    std::size_t start = 0;
    while (start < help.size()) {
        std::size_t end = std::min(help.find('\n', start), help.size());
        if (line.size() + (end - start) > kWidth) {
            const std::size_t blank = help.rfind(' ', start + (kWidth - line.size()));
            if (blank != std::string_view::npos && blank > start) end = blank;
        }
        line += help.substr(start, end - start);
        text += line + "\r\n";
        line.assign(kHelpColumn, ' ');
        start = end < help.size() ? end + 1 : end;
    }
}

}  // namespace kelpor::host
