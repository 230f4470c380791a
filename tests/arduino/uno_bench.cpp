// The Uno bench: an Arduino Uno running a firmware (the ArduinoISP sketch, or KELPOR's own) in
// simavr, an ATmega328P at 16 MHz kept to real time, its serial port on a pseudo-terminal and its
// D10-D13 wired at pin level to a simulated AT89S51, AT89S52 or AT89S8252
// (tests/arduino/isp_wires.h).
//
//   uno_bench FIRMWARE.elf sim:PATH[,OPTION...] [--reset-on-open=MS] [--line-faults=N]
//   uno_bench [FIRMWARE.elf] sim:PATH[,OPTION...] --bootloader=HEX [...]
//
// The chip is given as to kelpor's sim: device (sim/sim_options.h): its state file PATH, held
// and locked while the bench runs, made as part=NAME (AT89S52 unless named) when it does not
// exist, and saved when the bench ends if the run changed it; vcd= and log= trace its pins and
// log its instructions on the chip's time, which is the AVR's. The write-us, erase-us and
// settle-us options set the chip's times; io-us is not used (a pin changes when the AVR drives
// it).
//
// Once running it prints "pty /dev/pts/N" on standard output, after the lines simavr prints as
// it loads the firmware. It runs until SIGTERM, SIGINT or SIGHUP, then saves the chip and puts
// one line on standard error: how long it ran, how far the AVR fell behind real time at most,
// and what a wrong speed lost; then one with the shortest SCK phase of each kind that the chip
// saw while RESET was high (sim/phase_meter.h), and the chip's own report of phases under its
// part's minimum, where it saw any. With --reset-on-open the Uno resets whenever a program
// opens the terminal, as a real Uno does when the port's DTR rises, and runs its sketch MS
// milliseconds later (its bootloader's time); by default it does not, as an Uno whose
// auto-reset is held off (a capacitor on its RESET). SIGUSR1 resets the Uno at once, as its
// reset button does. With --line-faults one byte in N each way is lost or changed on the
// serial line (serial_pty.h).
//
// With --bootloader the Uno has its own bootloader (uno_bootloader.h), as a real one: it
// starts there, as after its port's DTR pulse, and every reset runs it again (an open with
// --reset-on-open, after its MS, and SIGUSR1 as external resets, the watchdog's as its own);
// the bootloader starts the application, FIRMWARE.elf where given, else whatever was
// uploaded through it (a blank flash until then).
//
// Exit codes: 0 after a signal, the chip saved; 1 when something could not be set up or saved,
// or the firmware stopped (the reason on standard error); 2 for a usage error.
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "isp_wires.h"
#include "serial_pty.h"
#include "sim/chip.h"
#include "sim/instruction_log.h"
#include "sim/phase_meter.h"
#include "sim/sim_options.h"
#include "sim/state_file.h"
#include "sim/vcd_trace.h"
#include "simavr.h"
#include "text/number.h"
#include "uno_bootloader.h"

namespace kelpor::uno {
namespace {

volatile std::sig_atomic_t stop_signal = 0;
volatile std::sig_atomic_t reset_pressed = 0;

extern "C" void note_stop(int signal) { stop_signal = signal; }
extern "C" void note_reset(int /*signal*/) { reset_pressed = 1; }

void stop_on_signals() {
    struct sigaction action {};
    action.sa_handler = note_stop;  // no SA_RESTART: a sleep ends with the signal
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
    action.sa_handler = note_reset;
    ::sigaction(SIGUSR1, &action, nullptr);
}

std::uint64_t now_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

struct AvrDeleter {
    void operator()(avr_t* avr) const {
        avr_terminate(avr);
        std::free(avr);  // NOLINT: simavr allocates the core with malloc
    }
};
using Avr = std::unique_ptr<avr_t, AvrDeleter>;

// An ATmega328P at 16 MHz with the firmware (where given) in its flash, out of reset, and
// with the bootloader (where given) in it, in the bootloader as after an external reset.
Avr make_uno(const std::string& firmware, const std::optional<std::string>& bootloader) {
    Avr avr(avr_make_mcu_by_name("atmega328p"));
    if (!avr || avr_init(avr.get()) != 0) throw std::runtime_error("simavr has no ATmega328P");
    if (!firmware.empty()) {
        elf_firmware_t elf{};
        if (elf_read_firmware(firmware.c_str(), &elf) != 0)
            throw std::runtime_error("cannot read the firmware " + firmware);
        avr_load_firmware(avr.get(), &elf);
    }
    avr->frequency = kClockHz;
    if (bootloader) {
        load_bootloader(*avr, *bootloader);
        external_reset(*avr);
    }
    return avr;
}

// Keeps the AVR's cycles to the monotonic clock: sleeps until the cycle it has reached is due,
// and records how far behind it fell when it was late.
class RealTime {
  public:
    explicit RealTime(const avr_t& avr) : avr_(avr), first_cycle_(avr.cycle) {
        ::prctl(PR_SET_TIMERSLACK, 1000UL);  // wake within a microsecond or so
    }

    void keep_pace() {
        // 62.5 ns a cycle at 16 MHz.
        const std::uint64_t due = start_ns_ + (avr_.cycle - first_cycle_) * 125 / 2;
        const std::uint64_t now = now_ns();
        if (now >= due) {
            behind_ns_ = std::max(behind_ns_, now - due);
            return;
        }
        const timespec at{static_cast<time_t>(due / 1000000000u),
                          static_cast<long>(due % 1000000000u)};
        ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    }

    double seconds() const { return static_cast<double>(now_ns() - start_ns_) / 1e9; }
    double behind_ms() const { return static_cast<double>(behind_ns_) / 1e6; }

  private:
    const avr_t& avr_;
    avr_cycle_count_t first_cycle_;
    std::uint64_t start_ns_ = now_ns();
    std::uint64_t behind_ns_ = 0;
};

struct Options {
    std::string firmware;
    sim::SimOptions chip;
    std::optional<std::uint32_t> reset_on_open_ms;
    std::uint32_t line_faults = 0;
    std::optional<std::string> bootloader;
};

[[noreturn]] void usage(const std::string& why) {
    std::cerr << "uno_bench: " << why
              << "\nusage: uno_bench FIRMWARE.elf sim:PATH[,OPTION...] [--reset-on-open=MS] "
                 "[--line-faults=N]\n       uno_bench [FIRMWARE.elf] sim:PATH[,OPTION...] "
                 "--bootloader=HEX [...]\n";
    std::exit(2);
}

// The number of an option `--NAME=N`, up to `most`; nullopt for another option.
std::optional<std::uint32_t> number_option(std::string_view given, std::string_view name,
                                           std::uint32_t most) {
    if (!given.starts_with(name)) return std::nullopt;
    const auto value = text::parse_number(given.substr(name.size()));
    if (!value || *value > most)
        usage(std::string(given) + ": give " + std::string(name) + "N, up to " +
              std::to_string(most));
    return static_cast<std::uint32_t>(*value);
}

Options options_of(int argc, char** argv) {
    // The firmware may be left out only before a chip given as sim:.
    const int chip_at = argc > 1 && std::string_view(argv[1]).starts_with("sim:") ? 1 : 2;
    if (argc <= chip_at || argc > chip_at + 4) usage("give the firmware and the chip");
    Options options;
    options.firmware = chip_at == 2 ? argv[1] : "";
    options.chip = sim::parse_sim_description(argv[chip_at]);
    if (!options.chip.state_path) usage("the chip needs its state file: sim:PATH");
    for (int i = chip_at + 1; i < argc; ++i) {
        const std::string_view given = argv[i];
        if (const auto ms = number_option(given, "--reset-on-open=", 60000))
            options.reset_on_open_ms = *ms;
        else if (const auto n = number_option(given, "--line-faults=", 1000000))
            options.line_faults = *n;
        else if (given.starts_with("--bootloader=") && given.size() > 13)
            options.bootloader = std::string(given.substr(13));
        else
            usage(std::string(given) + ": not an option of the bench");
    }
    if (options.firmware.empty() && !options.bootloader)
        usage("give the firmware, or a bootloader to upload it through");
    return options;
}

// The shortest SCK phase of each kind the chip sees while RESET is high.
class ShortestPhases {
  public:
    sim::PhaseMeter& meter() { return meter_; }
    std::string line() const {
        return "uno_bench: shortest SCK phases: low " + ns(low_) + ", high sending " +
               ns(send_high_) + ", high receiving " + ns(receive_high_);
    }

  private:
    static std::string ns(std::uint64_t phase) {
        return phase == UINT64_MAX ? "none" : std::to_string(phase) + " ns";
    }
    void take(const sim::SckPhase& phase) {
        using Kind = sim::SckPhase::Kind;
        if (phase.kind == Kind::low && !phase.ended_by_reset) low_ = std::min(low_, phase.ns);
        if (phase.kind == Kind::send_high) send_high_ = std::min(send_high_, phase.ns);
        if (phase.kind == Kind::receive_high) receive_high_ = std::min(receive_high_, phase.ns);
    }

    std::uint64_t low_ = UINT64_MAX, send_high_ = UINT64_MAX, receive_high_ = UINT64_MAX;
    sim::PhaseMeter meter_{[this](const sim::SckPhase& phase) { take(phase); }};
};

// The chip in the socket: the file's, or a new one of the part named (an AT89S52 unless
// named); a part= that the file contradicts is refused.
sim::ChipMemory chip_in_socket(const std::string& path, bool exists, const sim::PartModel* named) {
    if (!exists) return sim::ChipMemory::blank(named ? *named : *sim::model_named("AT89S52"));
    sim::ChipMemory memory = sim::load_state_file(path);
    if (named && named != memory.part)
        throw std::runtime_error("the chip file " + path + " holds an " +
                                 std::string(memory.part->name));
    return memory;
}

int run(const Options& options) {
    const sys::Place place = sim::find_state_place(*options.chip.state_path);
    const std::string& path = place.path();
    const sim::ChipFileLock lock(place);
    const bool existed = place.file().has_value();
    const sim::ChipMemory loaded = chip_in_socket(path, existed, options.chip.part);

    Avr avr = make_uno(options.firmware, options.bootloader);
    CycleClock clock(*avr);
    sim::Chip chip(clock, options.chip.config, loaded);
    std::optional<sim::VcdTrace> trace;
    std::optional<sim::InstructionLog> log;
    if (options.chip.vcd_path) {
        trace.emplace(*options.chip.vcd_path, chip.pins(), clock.now_us());
        chip.subscribe(*trace);
    }
    if (options.chip.log_path) {
        log.emplace(*options.chip.log_path, clock.now_us(), chip);
        chip.subscribe(*log);
    }
    ShortestPhases shortest;
    chip.subscribe(shortest.meter());
    IspWires wires(*avr, chip, clock);
    SerialPty pty(*avr);
    pty.set_faults(options.line_faults);
    stop_on_signals();
    std::cout << "pty " << pty.path() << std::endl;

    // A tick of 100 us of the AVR's time: the terminal is served and the pace kept once a tick.
    constexpr avr_cycle_count_t kTick = kClockHz / 10000;
    RealTime pace(*avr);
    avr_cycle_count_t held_until = 0;  // in reset, after an open
    while (stop_signal == 0) {
        const avr_cycle_count_t next = avr->cycle + kTick;
        if (avr->cycle < held_until) avr->cycle = next;
        while (avr->cycle < next) {
            const int state = avr_run(avr.get());
            if (state == cpu_Done || state == cpu_Crashed)
                throw std::runtime_error("the firmware stopped");
        }
        if (pty.pump() && options.reset_on_open_ms) {
            external_reset(*avr);
            wires.reset();
            pty.reset();
            held_until =
                avr->cycle + avr_cycle_count_t{*options.reset_on_open_ms} * (kClockHz / 1000);
        }
        if (reset_pressed != 0) {
            reset_pressed = 0;
            external_reset(*avr);
            wires.reset();
            pty.reset();
        }
        pace.keep_pace();
    }

    if (!existed || chip.finish_cycles() != loaded)
        sim::save_state_file(place, chip.finish_cycles());
    if (trace) trace->close();
    if (log) log->close();
    std::fprintf(stderr,
                 "uno_bench: ran %.1f s, the AVR at most %.1f ms behind real time; lost to a "
                 "wrong speed %llu bytes from the host, %llu to it\n",
                 pace.seconds(), pace.behind_ms(),
                 static_cast<unsigned long long>(pty.lost_from_host()),
                 static_cast<unsigned long long>(pty.lost_to_host()));
    if (options.line_faults != 0)
        std::fprintf(stderr, "uno_bench: line faults: %llu bytes from the host, %llu to it\n",
                     static_cast<unsigned long long>(pty.faults_from_host()),
                     static_cast<unsigned long long>(pty.faults_to_host()));
    std::fprintf(stderr, "%s\n", shortest.line().c_str());
    if (const std::string shorts = sim::short_phase_report(chip); !shorts.empty())
        std::fprintf(stderr, "uno_bench: %s\n", shorts.c_str());
    return 0;
}

}  // namespace
}  // namespace kelpor::uno

int main(int argc, char** argv) {
    try {
        return kelpor::uno::run(kelpor::uno::options_of(argc, argv));
    } catch (const std::exception& e) {
        std::cerr << "uno_bench: " << e.what() << '\n';
        return 1;
    }
}
