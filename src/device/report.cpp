#include "device/report.h"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "device/posix.h"

namespace kelpor::device {
namespace {

constexpr std::string_view kPrefix = "kelpor: ";

bool (*g_give_up)() = nullptr;

void write_error(std::string_view text) {
    write_fully(STDERR_FILENO, text.data(), text.size(), g_give_up);
}

}  // namespace

void report(std::string_view message) noexcept {
    char line[1024];
    if (kPrefix.size() + message.size() + 1 > sizeof line) {
        write_error(kPrefix);
        write_error(message);
        write_error("\n");
        return;
    }
    char* end = std::copy(kPrefix.begin(), kPrefix.end(), line);
    end = std::copy(message.begin(), message.end(), end);
    *end++ = '\n';
    write_error({line, static_cast<std::size_t>(end - line)});
}

void set_report_give_up(bool (*give_up)()) { g_give_up = give_up; }

}  // namespace kelpor::device
