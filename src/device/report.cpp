#include "device/report.h"

#include <unistd.h>

#include <string>

#include "device/posix.h"

namespace kelpor::device {

void report(std::string_view message) {
    const std::string line = "kelpor: " + std::string(message) + "\n";
    write_fully(STDERR_FILENO, line.data(), line.size());
}

void FirstFailure::report(const char* what, int error) {
    if (reported_) return;
    reported_ = true;
    device::report(name_ + ": " + what + " failed: " + errno_text(error));
}

}  // namespace kelpor::device
