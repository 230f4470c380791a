#include "device/report.h"

#include <unistd.h>

#include <string>

#include "device/posix.h"

namespace kelpor::device {

void report(std::string_view message) {
    const std::string line = "kelpor: " + std::string(message) + "\n";
    write_fully(STDERR_FILENO, line.data(), line.size());
}

}  // namespace kelpor::device
