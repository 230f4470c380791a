// Interruption by SIGINT, SIGTERM, SIGHUP or SIGQUIT. The handlers only note the signal; the
// program notices it at its next port access (see LinuxPlatform), drives the port's lines low
// and unwinds, so that every device is finished as after any other run. The handlers do not
// restart interrupted calls, so a wait on a pipe or a FIFO ends on the signal too.
//
// SIGPIPE is ignored: a console whose reader has gone loses the text, and the run goes on to
// its own end. SIGXFSZ is ignored too: a file size limit is a full disk, a write that fails
// (EFBIG) like any other, so that the run ends as after a failed write, its target kept and
// its port released. While a signal ends the run, the host's words on stderr go out only as
// far as stderr takes them without waiting (sys::report). Install the handlers before the
// ports are opened.
#pragma once

namespace kelpor::sys {

void install_interrupt_handlers();

// The signal that asked the run to end, or 0.
int pending_interrupt();

// "SIGINT" and so on, for the signals above.
const char* signal_name(int signal_number);

}  // namespace kelpor::sys
