#include "host/own_files.h"

#include <optional>
#include <string>
#include <vector>

#include "device/port_device.h"
#include "files/dos_path.h"
#include "sys/place.h"
#include "sys/usage_error.h"

namespace kelpor::host {
namespace {

constexpr std::size_t kCommand = 4;  // the port of the command's file: none
constexpr std::size_t kHostLog = 5;  // --log's file: the run's own, of no port

struct OwnFile {
    device::DeviceFile file;
    std::size_t port;
};

std::string port_of(std::size_t index, const std::string& device) {
    return "LPT" + std::to_string(index + 1) + " (" + device + "): ";
}

// Whose file an output is, as a refusal opens: "LPT1 (sim:c.sim,log=x): ", "--log: ".
std::string owner_of(const HostOptions& options, std::size_t index) {
    if (index == kHostLog) return "--log: ";
    return port_of(index, *options.lpt[index]);
}

// --log's file, an output of the run of its own.
void add_log_file(const HostOptions& options, std::vector<OwnFile>& files) {
    if (!options.log || options.help) return;
    files.push_back(
        {{*options.log, "the --log file " + *options.log, true, sys::file_id(*options.log)},
         kHostLog});
}

// Where the program's file service will find the command's file, by the name as typed; a
// missing directory finds nothing. A name that several files match in all but case is refused.
void add_command_file(const HostOptions& options, std::vector<OwnFile>& files) {
    if (options.help) return;
    const auto& name = options.preview.file;
    if (!name) return;
    const std::string given = options.preview.typed_file.value_or(*name);
    const files::DosPath path = files::resolve_dos_path(given, files::LastComponent::MayBeNew);
    if (!path.matches.empty()) throw sys::UsageError(files::several_matches_text(given, path));
    if (path.path)
        files.push_back(
            {{*path.path, *name + ", the file the command names", false, sys::file_id(*path.path)},
             kCommand});
}

// By their identities, or where one has none (a missing directory), by their paths.
bool same(const device::DeviceFile& a, const device::DeviceFile& b) {
    if (a.id && b.id) return *a.id == *b.id;
    return sys::same_file(a.path, b.path);
}

void refuse_clashes(const HostOptions& options, const std::vector<OwnFile>& files) {
    for (const OwnFile& output : files) {
        if (!output.file.output) continue;
        for (const OwnFile& other : files) {
            if (&other == &output || !same(output.file, other.file)) continue;
            const bool elsewhere =
                other.port != output.port && other.port != kCommand && other.port != kHostLog;
            throw sys::UsageError(
                owner_of(options, output.port) + output.file.shown + " is " + other.file.shown +
                (elsewhere ? " behind LPT" + std::to_string(other.port + 1) : ""));
        }
    }
    // A chip file, or its lock, behind two ports: the later port would find the chip locked by
    // the earlier, which is this run.
    for (const OwnFile& kept : files) {
        if (kept.file.output || kept.port >= kCommand) continue;
        for (const OwnFile& other : files) {
            if (other.port >= kept.port || other.file.output || !same(kept.file, other.file))
                continue;
            throw sys::UsageError(port_of(kept.port, *options.lpt[kept.port]) + kept.file.shown +
                                  " is " + other.file.shown + " behind LPT" +
                                  std::to_string(other.port + 1) +
                                  " of this run: give each port its own chip file");
        }
    }
}

}  // namespace

void check_own_files(const HostOptions& options) {
    std::vector<OwnFile> files;
    for (std::size_t i = 0; i < options.lpt.size(); ++i) {
        if (!options.lpt[i]) continue;
        const std::string& device = *options.lpt[i];
        try {
            for (device::DeviceFile& file : device_files(device))
                files.push_back({std::move(file), i});
        } catch (const sys::UsageError& e) {
            throw sys::UsageError(port_of(i, device) + e.what());
        }
    }
    add_command_file(options, files);
    add_log_file(options, files);
    refuse_clashes(options, files);
}

// Each device's files as it opened them (PortTable::files).
void check_opened_files(const HostOptions& options, PortTable& ports) {
    std::vector<OwnFile> files;
    for (std::size_t i = 0; i < ports.files.size(); ++i)
        for (const device::DeviceFile& file : ports.files[i]) files.push_back({file, i});
    add_command_file(options, files);
    add_log_file(options, files);
    try {
        refuse_clashes(options, files);
    } catch (const sys::UsageError&) {
        for (auto& device : ports.devices)
            if (device) device->abandon();
        throw;
    }
}

}  // namespace kelpor::host
