// Interruption by SIGINT, SIGTERM, SIGHUP or SIGQUIT. The handlers only note the signal; the
// program notices it at its next port access (see LinuxPlatform), drives the port's lines low
// and unwinds, so that every device is finished as after any other run. The handlers do not
// restart interrupted calls, so a wait on a pipe or a FIFO ends on the signal too.
//
// SIGPIPE is ignored: a console whose reader has gone loses the text, and the run goes on to
// its own end. Install the handlers before the ports are opened.
#pragma once

namespace kelpor::host {

void install_interrupt_handlers();

// The signal that asked the run to end, or 0.
int pending_interrupt();

// "SIGINT" and so on, for the signals above.
const char* signal_name(int signal_number);

}  // namespace kelpor::host
