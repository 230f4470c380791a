// Each trace and log that a device will write is a file of its own. It may not be, through any
// name (a link, a hard link, a bind mount, a descriptor path such as /proc/self/fd/N, the case
// variant the program's lookup finds), the file the command names (its image, the read's
// target), a chip file or its lock, or another trace or log of any port; else the one would
// overwrite the other. A chip file stands behind one port: the same chip file, or its lock,
// behind a second port of the run is refused too. Files are told apart by what they are (device and
// inode, or for one that does not exist yet its directory's and its name), checked twice: as the
// options name them before any port opens, and as the devices opened them, before anything is
// written.
#pragma once

#include "host/devices.h"
#include "host/options.h"

namespace kelpor::host {

// Before any port opens. Throws sys::UsageError naming the port and both files, or
// (as open_ports would) a port whose device string is malformed; nothing has been opened then.
void check_own_files(const HostOptions& options);

// Once the ports are open: what a descriptor path names is known only then. Throws
// sys::UsageError as check_own_files does, the devices abandoned first, so that
// nothing they would write is put in place.
void check_opened_files(const HostOptions& options, PortTable& ports);

}  // namespace kelpor::host
