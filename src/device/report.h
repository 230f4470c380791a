// A word to the user from outside the program: one line on stderr, "kelpor: " and the
// message. The host and the devices report this way; the console (stdout) carries only what
// the program prints.
#pragma once

#include <string_view>

namespace kelpor::device {

// Writes the line whatever memory is left (a line that fits 1 KiB is put together on the
// stack, a longer one goes out in pieces), and never throws.
void report(std::string_view message) noexcept;

// Asked before a report waits for stderr: true while a signal is ending the run. Then a line
// goes out only as far as stderr takes it at once, so that a full pipe nobody reads cannot hold
// the run past the signal (as the console does). Unset, a report waits as long as stderr does;
// the host sets it when it installs its signal handlers, before any other thread runs.
void set_report_give_up(bool (*give_up)());

}  // namespace kelpor::device
