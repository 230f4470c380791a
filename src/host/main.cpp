// kelpor: an in-circuit programmer for the AT89S8252, AT89S51 and AT89S52 on a PC printer port.
// KELPOR_CAL_TARGET, the delay steps per 10 ms (kCalTarget or kSlowCalTarget), is the one
// difference between the builds.
//
// A run in steps: the host's options, the console, the signal handlers, the ports, the
// program, and the finish (devices put away, the host's own words on stderr).
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "command/dispatch.h"
#include "device/port_device.h"
#include "device/programmer_device.h"
#include "host/devices.h"
#include "host/instruction_log.h"
#include "host/linux_platform.h"
#include "host/options.h"
#include "host/own_files.h"
#include "host/terminal.h"
#include "link/phases.h"
#include "run/exit_codes.h"
#include "run/run_state.h"
#include "sim/part.h"
#include "sim/state_file.h"
#include "sys/interrupt.h"
#include "sys/report.h"
#include "sys/usage_error.h"

namespace {

using namespace kelpor;
using namespace kelpor::host;

// After the program's help screen, within 80 columns: the option table's rows.
std::string host_help() {
    return "\r\nHost options (before the command):\r\n" + host_option_help() +
           "See man kelpor for the devices, the exit codes and the files.\r\n";
}

void print_version() {
    std::printf("kelpor %s (%d delay steps per 10 ms)\n", KELPOR_VERSION, KELPOR_CAL_TARGET);
}

// The program on the Linux platform, to its exit code.
std::uint8_t run_kelpor(Terminal& console, PortTable& ports, const HostOptions& options,
                        InstructionLog* log) {
    // A signal while a port was being claimed: the run does not start.
    if (const int signal_number = sys::pending_interrupt(); signal_number != 0)
        return static_cast<std::uint8_t>(128 + signal_number);
    const files::ImageFormat format = options.ihex  ? files::ImageFormat::IntelHex
                                      : options.raw ? files::ImageFormat::Raw
                                                    : files::ImageFormat::Detect;
    LinuxPlatform platform(
        console, ports,
        options.help ? std::vector<std::uint8_t>{} : build_command_tail(options.command), format);
    if (options.help)
        platform.host_help_follows();
    else if (options.preview.file && options.preview.typed_file)
        platform.name_typed(*options.preview.file, *options.preview.typed_file);
    platform.set_crystal_hz(options.xtal_hz.value_or(0));
    platform.set_instruction_log(log);
    Run run(platform, KELPOR_CAL_TARGET, {options.chip, options.find_chip});
    try {
        if (options.identify) command::identify_program(run, *options.preview.port);
        command::run_program(run);
    } catch (const ProgramExit& exit) {
        return exit.code;
    }
}

// Every device put away, then the log; false when one could not keep what it had to (each said
// why).
bool finish_devices(PortTable& ports, std::optional<InstructionLog>& log) {
    bool kept = true;
    for (auto& port : ports.devices) {
        if (!port) continue;
        try {
            port->finish();
        } catch (const std::exception& e) {
            sys::report(e.what());
            kept = false;
        }
    }
    if (log) {
        try {
            log->close();
        } catch (const std::exception& e) {
            sys::report(e.what());
            kept = false;
        }
    }
    return kept;
}

// What the command's programmer has to say of the run, once it is put away.
void report_programmer_notes(const PortTable& ports, const HostOptions& options) {
    const auto lpt = options.preview.port;
    if (!lpt || !ports.devices[*lpt]) return;
    if (const device::ProgrammerDevice* programmer = ports.devices[*lpt]->programmer())
        for (const std::string& note : programmer->notes())
            sys::report(ports.names[*lpt] + ": " + note);
}

// "the words "a" "b.bin" are joined into one file name, ab.bin": the name that is looked up.
std::string joined_name_note(const std::vector<std::string>& words) {
    std::string quoted, name;
    for (const std::string& word : words) {
        quoted += " \"" + word + "\"";
        name += word;
    }
    return "the words" + quoted + " are joined into one file name, " + name;
}

// Why the port the command chose is absent: its device that failed to open, or what stands
// behind none. The other ports' troubles are none of this run's.
void report_absent_port(const PortTable& ports, const HostOptions& options) {
    const auto lpt = options.preview.port;
    if (!lpt) return;
    if (!ports.problems[*lpt].empty()) sys::report(ports.problems[*lpt]);
    if (const std::string advice = absent_port_advice(*lpt, options.lpt[*lpt]); !advice.empty())
        sys::report(advice);
}

// The run's own code, as a device that could not keep its files changes it.
int own_code(std::uint8_t code, bool kept) {
    if (kept) return code;
    if (code == kExitOk) return kExitNotSaved;
    sys::report("the run itself ended with exit code " + std::to_string(code));
    return code;
}

// Devices put away, then what the host has to add to the program's own output, and the code.
// A signal the program did not end on came after its last port access (the final release and
// delay, the help screen): the run had ended, and its verdict and exit code stand.
int finish(Terminal& console, PortTable& ports, const HostOptions& options,
           std::optional<InstructionLog>& log, std::uint8_t code) {
    const bool kept = finish_devices(ports, log);
    report_programmer_notes(ports, options);
    const int signal_number = sys::pending_interrupt();
    if (code >= 128) {
        console.write("\r\n");
        sys::report(std::string("ended by ") + sys::signal_name(signal_number) +
                    (ports.left_high ? "; the port was released"
                                     : "; the port's lines were driven low and released"));
        return code;
    }
    if (options.help) console.write(host_help());
    if (code == kExitNoPort && !ports.failed) report_absent_port(ports, options);
    const int exit_code = own_code(code, kept);
    if (signal_number != 0)
        sys::report(
            std::string(sys::signal_name(signal_number)) +
            " came as the run ended; the exit code is the run's own: " + std::to_string(exit_code));
    return exit_code;
}

// A programmer of its own clock behind the command's port is asked, once open, before the run:
// whether it takes the part's instructions and, for --chip=auto, the probe's bytes (an Arduino
// knows only now which firmware answers on it), and what it makes of the setup raising RESET
// will give it. One that cannot refuses the run (a usage error, every device abandoned, nothing
// sent to the chip); its notes (what answered, what it makes otherwise) are said first.
void check_programmer_setup(const HostOptions& options, PortTable& ports) {
    const auto lpt = options.preview.port;
    if (options.help || !lpt || !ports.devices[*lpt]) return;
    device::ProgrammerDevice* programmer = ports.devices[*lpt]->programmer();
    if (!programmer) return;
    device::SetupFit fit = programmer->fit(
        link::programming_setup(*options.chip, KELPOR_CAL_TARGET, options.xtal_hz.value_or(0)));
    for (const std::string& note : fit.notes) sys::report(ports.names[*lpt] + ": " + note);
    if (const auto why =
            refusal_for_part(programmer->capabilities(), *options.chip, options.find_chip))
        fit.refusal = *why;
    if (fit.refusal.empty()) return;
    for (auto& device : ports.devices)
        if (device) device->abandon();
    throw sys::UsageError(ports.names[*lpt] + ": " + fit.refusal);
}

// --log's file, for the run's port and part. Throws device::DeviceError naming the file where it
// may not be kept or cannot be begun.
void open_log(const HostOptions& options, std::optional<InstructionLog>& log) {
    if (!options.log || options.help || !options.preview.port) return;
    const std::size_t lpt = *options.preview.port;
    const std::string port =
        "LPT" + std::to_string(lpt + 1) + (options.lpt[lpt] ? " (" + *options.lpt[lpt] + ")" : "");
    log.emplace(*options.log, *sim::model_named(options.chip->name), port);
}

// From the arguments to the exit code: the options, the notes on how the command was read, and
// the run. What it throws, main catches.
int run_host(const std::vector<std::string>& args) {
    const auto parsed = parse_host_options(args);
    if (const auto* error = std::get_if<OptionError>(&parsed)) {
        sys::report(error->message);
        return kExitRejected;
    }
    const HostOptions& options = std::get<HostOptions>(parsed);
    if (options.version) {
        print_version();
        return kExitOk;
    }
    // A command that begins with an unknown option such as -q: the program says so, and the
    // host options after it were meant as options, not misplaced.
    const std::string first = options.command.empty() ? "" : options.command.front();
    const bool unknown_first = first.size() > 1 && first[0] == '-' && first[1] != '-';
    if (!unknown_first)
        for (const std::string& arg : options.misplaced)
            sys::report("\"" + arg + "\" comes after the command and is read as part of it: " +
                        "host options come first");
    if (options.name_words.size() > 1) sys::report(joined_name_note(options.name_words));
    check_own_files(options);
    // --log's file may be kept: before any port opens, so that a refusal leaves nothing made.
    if (options.log && !options.help) {
        try {
            sim::find_kept_place(*options.log, "the instruction log");
        } catch (const device::DeviceError& e) {
            sys::report("--log: " + std::string(e.what()));
            return kExitCreateError;
        }
    }
    Terminal console(!options.cp437);
    sys::install_interrupt_handlers();
    PortTable ports = open_ports(options.lpt, {options.chip->name});
    check_opened_files(options, ports);
    check_programmer_setup(options, ports);
    std::optional<InstructionLog> log;
    try {
        open_log(options, log);
    } catch (const device::DeviceError& e) {
        // The run does not start: nothing the devices would write is put in place.
        sys::report("--log: " + std::string(e.what()));
        for (auto& device : ports.devices)
            if (device) device->abandon();
        return kExitCreateError;
    }
    const std::uint8_t code = run_kelpor(console, ports, options, log ? &*log : nullptr);
    return finish(console, ports, options, log, code);
}

// What went wrong, in a line put together without the heap (it may be what ran out).
void report_unexpected(const char* what) {
    char line[256];
    std::snprintf(line, sizeof line, "unexpected error: %s", what);
    sys::report(line);
}

}  // namespace

// Nothing escapes: an exception is an exit code of its own, with a note.
int main(int argc, char** argv) {
    try {
        return run_host(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const sys::UsageError& e) {
        sys::report(e.what());
        return kExitRejected;
    } catch (const std::exception& e) {
        report_unexpected(e.what());
        return kExitInternal;
    } catch (...) {
        report_unexpected("an exception of an unknown kind");
        return kExitInternal;
    }
}
