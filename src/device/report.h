// A word to the user from outside the program: one line on stderr, "kelpor: " and the
// message. The host and the devices report this way; the console (stdout) carries only what
// the program prints.
#pragma once

#include <string_view>

namespace kelpor::device {

void report(std::string_view message);

}  // namespace kelpor::device
