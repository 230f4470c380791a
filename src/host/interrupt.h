// Interruption by SIGINT, SIGTERM or SIGHUP. The handlers only note the signal; the program
// notices it at its next port access (see LinuxPlatform), drives the port's lines low and
// unwinds, so that every device is finished as after any other run. Install the handlers
// before the ports are opened.
#pragma once

namespace kelpor::host {

void install_interrupt_handlers();

// The signal that asked the run to end, or 0.
int pending_interrupt();

}  // namespace kelpor::host
