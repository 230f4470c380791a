// Console bytes as they reach the terminal: code page 437 shown as UTF-8, or passed as they are.
#include "host/terminal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kelpor::host {
namespace {

// What a console writing to a pipe puts there.
std::string written(bool translate, const std::vector<std::uint8_t>& bytes) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    Terminal(translate, fds[1]).write(bytes);
    ::close(fds[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    return out;
}

const std::vector<std::uint8_t> kLine = {0xC9, 0xCD, 'A', 0x10, '\r', '\n'};

TEST(ConsoleTest, TranslatesToUtf8) { EXPECT_EQ(written(true, kLine), "\u2554\u2550A\u25BA\r\n"); }

TEST(ConsoleTest, PassesBytesUnchangedWithoutTranslation) {
    EXPECT_EQ(written(false, kLine), std::string(kLine.begin(), kLine.end()));
}

}  // namespace
}  // namespace kelpor::host
