// kelpor: an in-circuit programmer for the AT89S8252 on a PC printer port.
// KELPOR_CAL_TARGET, the delay steps per 10 ms, is the one difference between the builds.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "front/dispatch.h"
#include "front/exit_codes.h"
#include "host/console.h"
#include "host/devices.h"
#include "host/interrupt.h"
#include "host/linux_platform.h"
#include "host/options.h"

namespace {

constexpr const char* kHostOptionsHelp =
    "\r\nHost options (before the command):\r\n"
    "  --lpt1=DEVICE .. --lpt4=DEVICE  what stands behind LPT1 to LPT4:\r\n"
    "        none                      no port\r\n"
    "        sim[:PATH][,OPTION...]    the simulated AT89S8252, its state kept in PATH;\r\n"
    "                                  OPTIONs nochip, stuck=ADDR, write-us=N, erase-ms=N,\r\n"
    "                                  io-us=N, vcd=PATH\r\n"
    "        /dev/parportN             a real printer port (ppdev)\r\n"
    "      default: LPTn is /dev/parport(n-1) when it exists\r\n"
    "  --cp437                         console bytes unchanged (default: shown as UTF-8)\r\n"
    "  --help                          this screen\r\n"
    "  --version                       the version\r\n";

std::uint8_t run_kelpor(kelpor::host::LinuxPlatform& platform) {
    kelpor::Run run(platform, KELPOR_CAL_TARGET);
    try {
        kelpor::front::run_program(run);
    } catch (const kelpor::ProgramExit& exit) {
        return exit.code;
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kelpor::host;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto parsed = parse_host_options(args);
    if (const auto* error = std::get_if<OptionError>(&parsed)) {
        std::fprintf(stderr, "kelpor: %s\n", error->message.c_str());
        return kelpor::kExitRejected;
    }
    const HostOptions& options = std::get<HostOptions>(parsed);
    if (options.version) {
        std::printf("kelpor %s (%d delay steps per 10 ms)\n", KELPOR_VERSION, KELPOR_CAL_TARGET);
        return kelpor::kExitOk;
    }
    try {
        Console console(!options.cp437);
        install_interrupt_handlers();
        PortTable ports = open_ports(options.lpt);
        std::uint8_t code = 0;
        // A signal while a port was being claimed: the run does not start.
        if (pending_interrupt() == 0) {
            LinuxPlatform platform(
                console, ports,
                options.help ? std::vector<std::uint8_t>{} : build_command_tail(options.command));
            code = run_kelpor(platform);
        }
        for (auto& device : ports.devices)
            if (device) device->finish();
        // Also a signal after the last port access (the final delay, the help screen).
        if (const int signal_number = pending_interrupt(); signal_number != 0)
            return 128 + signal_number;
        if (options.help) {
            const std::string text = kHostOptionsHelp;
            console.write(
                std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        }
        if (code == kelpor::kExitNoPort)
            for (const std::string& problem : ports.problems)
                std::fprintf(stderr, "kelpor: %s\n", problem.c_str());
        return code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelpor: %s\n", e.what());
        return 70;
    }
}
