// Before any port opens: each trace and log that a device will write is a file of its own. It
// may not be, through any name (a link, a hard link, the case variant the program's lookup
// finds), the file the command names (its image, the read's target), a chip file or its lock,
// or another trace or log of any port; else the one would overwrite the other.
#pragma once

#include "host/options.h"

namespace kelpor::host {

// Throws device::DeviceUsageError naming the port and both files, or (as open_ports would) a
// port whose device string is malformed; nothing has been opened then.
void check_own_files(const HostOptions& options);

}  // namespace kelpor::host
