// A word to the user from outside the program: one line on stderr, "kelpor: " and the
// message. The host and the devices report this way; the console (stdout) carries only what
// the program prints.
#pragma once

#include <string_view>

namespace kelpor::sys {

// Writes the line whatever memory is left (it is put together on the stack, a KiB at a time),
// and never throws. A control byte in the message (a name's escape or line feed) is shown as
// "\r", "\n", "\t" or "\xHH", so that the note stays one line and drives no terminal.
void report(std::string_view message) noexcept;

// Asked before a report waits for stderr: true while a signal is ending the run. Then a line
// goes out only as far as stderr takes it at once, so that a full pipe nobody reads cannot hold
// the run past the signal (as the console does). Unset, a report waits as long as stderr does;
// the host sets it when it installs its signal handlers, before any other thread runs.
void set_report_give_up(bool (*give_up)());

}  // namespace kelpor::sys
