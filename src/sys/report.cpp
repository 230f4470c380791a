#include "sys/report.h"

#include <unistd.h>

#include <string_view>

#include "sys/posix.h"

namespace kelpor::sys {
namespace {

constexpr std::string_view kPrefix = "kelpor: ";

bool (*g_give_up)() = nullptr;

void write_error(std::string_view text) {
    write_fully(STDERR_FILENO, text.data(), text.size(), g_give_up);
}

// A byte a terminal would act on (an escape, a line end, any other control byte) as the
// refusals show a carriage return: "\r", "\n", "\t", else "\x1B"; any other byte as it is.
std::string_view shown(const char& c, char (&escape)[4]) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) return {&c, 1};
    escape[0] = '\\';
    if (c == '\r' || c == '\n' || c == '\t') {
        escape[1] = c == '\r' ? 'r' : c == '\n' ? 'n' : 't';
        return {escape, 2};
    }
    constexpr char kDigits[] = "0123456789ABCDEF";
    escape[1] = 'x';
    escape[2] = kDigits[byte >> 4];
    escape[3] = kDigits[byte & 0x0F];
    return {escape, 4};
}

}  // namespace

// Put together on the stack, a KiB at a time, so that it needs no memory.
void report(std::string_view message) noexcept {
    char line[1024];
    std::size_t used = 0;
    const auto put = [&](std::string_view text) {
        for (const char c : text) {
            if (used == sizeof line) {
                write_error({line, used});
                used = 0;
            }
            line[used++] = c;
        }
    };
    put(kPrefix);
    for (const char& c : message) {
        char escape[4];
        put(shown(c, escape));
    }
    put("\n");
    write_error({line, used});
}

void set_report_give_up(bool (*give_up)()) { g_give_up = give_up; }

}  // namespace kelpor::sys
