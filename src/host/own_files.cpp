#include "host/own_files.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "device/port_device.h"
#include "device/posix.h"
#include "front/command_line.h"
#include "host/devices.h"
#include "host/dos_path.h"

namespace kelpor::host {
namespace {

constexpr std::size_t kCommand = 4;  // the port of the command's file: none

struct OwnFile {
    std::string path;
    std::string shown;  // as the reason names it: "the chip file c.sim"
    std::size_t port;
    bool output;
};

std::string port_of(std::size_t index, const std::string& device) {
    return "LPT" + std::to_string(index + 1) + " (" + device + "): ";
}

// One file through both paths: the same path once links are followed, or the same inode.
bool same_file(const std::string& a, const std::string& b) {
    if (device::canonical_path(a) == device::canonical_path(b)) return true;
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::vector<OwnFile> files_of(const HostOptions& options) {
    std::vector<OwnFile> files;
    for (std::size_t i = 0; i < options.lpt.size(); ++i) {
        if (!options.lpt[i]) continue;
        const std::string& device = *options.lpt[i];
        try {
            for (const sim::SimFile& file : device_files(device))
                files.push_back(
                    {file.path, std::string(file.what) + " " + file.path, i, file.output});
        } catch (const device::DeviceUsageError& e) {
            throw device::DeviceUsageError(port_of(i, device) + e.what());
        }
    }
    if (options.help) return files;
    const auto name = front::command_file_name(build_command_tail(options.command));
    if (!name) return files;
    // Where the program's file service will find it; a missing directory finds nothing.
    if (const auto path = resolve_dos_path(*name, LastComponent::MayBeNew))
        files.push_back({*path, *name + ", the file the command names", kCommand, false});
    return files;
}

}  // namespace

void check_own_files(const HostOptions& options) {
    const std::vector<OwnFile> files = files_of(options);
    for (const OwnFile& output : files) {
        if (!output.output) continue;
        for (const OwnFile& other : files) {
            if (&other == &output || !same_file(output.path, other.path)) continue;
            const bool elsewhere = other.port != output.port && other.port != kCommand;
            throw device::DeviceUsageError(
                port_of(output.port, *options.lpt[output.port]) + output.shown + " is " +
                other.shown + (elsewhere ? " behind LPT" + std::to_string(other.port + 1) : ""));
        }
    }
}

}  // namespace kelpor::host
