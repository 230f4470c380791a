// kelpor-bench: how the link timing of both builds comes out on this machine. The program's own
// calibration, link and operations run on the Linux platform (real event timer) against the
// simulated chip on the monotonic clock, and the figures are printed as tables: calibration
// (quiet, and with a busy loop on every CPU) and the event wait, the cost of a simulated port
// access, reading the code flash, programming it, the SCK phases the chip sees, decoding
// Intel HEX files, programming and reading an AT89S52, the probe for one that every AT89S8252
// run begins with, and an Arduino as the programmer.
#include <sys/utsname.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "arduino_figures.h"
#include "calibration/calibration.h"
#include "gpio_access.h"
#include "ihex_decode.h"
#include "interposed.h"
#include "link/delay.h"
#include "measurements.h"
#include "parts/parts.h"
#include "run/run_state.h"

namespace {

using namespace kelpor::bench;

struct Build {
    const char* name;
    std::uint16_t cal_target;
};

constexpr Build kBuilds[] = {{"kelpor", kelpor::kCalTarget},
                             {"kelpor-slow", kelpor::kSlowCalTarget}};

// Datasheet: SCK high and low at least 24 oscillator periods.
constexpr double kMinPhase12MHzUs = 2.0;
constexpr double kMinPhase24MHzUs = 1.0;

struct Settings {
    std::uint16_t bytes = 8192;  // read and programmed
    int calibrations = 9;
    std::uint16_t observed_bytes = 1024;  // read with the phase meter on the chip
    int reads = 3;                        // of the whole read, one after another
    std::size_t hex_records = 1'100'000;  // in each Intel HEX file decoded
    int probes = 400;                     // timed one after another
    bool calibration_only = false;
    bool interposed_only = false;
    bool arduino_only = false;
};

// A run calibrated under load may time its iteration at most this much shorter than the
// quiet runs do.
constexpr double kLeastBusyRatio = 0.95;

struct BuildFigures {
    Build build;
    CalibrationFigures calibration;
    CalibrationFigures busy_calibration;  // with a busy loop on every CPU
    ReadFigures read;
    ProgramFigures program;
    SckPhases phases;
    PartFigures at89s52;
    ProbeFigures probe;
};

struct Spread {
    double median = 0, min = 0, max = 0;
};

Spread spread_of(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

std::string format_spread(const Spread& s, int decimals) {
    char text[96];
    std::snprintf(text, sizeof text, "%.*f [%.*f-%.*f]", decimals, s.median, decimals, s.min,
                  decimals, s.max);
    return text;
}

std::string cpu_model() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (!line.starts_with("model name") && !line.starts_with("Model")) continue;
        const auto colon = line.find(':');
        if (colon != std::string::npos) return line.substr(line.find_first_not_of(' ', colon + 1));
    }
    return "unknown";
}

std::string load_average() {
    std::ifstream loadavg("/proc/loadavg");
    std::string one, five, fifteen;
    loadavg >> one >> five >> fifteen;
    return one.empty() ? "unknown" : one + " " + five + " " + fifteen;
}

void print_machine(const Settings& settings) {
    utsname names{};
    const bool known = ::uname(&names) == 0;
    std::printf("KELPOR link timing (%s)\n",
                settings.bytes == kelpor::parts::default_part().flash.size ? "full" : "quick");
    std::printf("machine: %s, %s, %u logical CPUs, load average %s\n",
                known ? names.machine : "unknown", cpu_model().c_str(),
                std::thread::hardware_concurrency(), load_average().c_str());
    std::printf("chip: %s (1 us a port access, 2500 us a byte write)\n\n", kChipDescription);
}

void print_calibration_row(const Build& build, const char* load, const CalibrationFigures& c) {
    std::printf("   %-12s %-5s %10u %9.3f  %-20s %-20s %-20s %s\n", build.name, load,
                build.cal_target,
                double{kelpor::calibration::kIntervalMicroseconds} / build.cal_target,
                format_spread(spread_of(c.delay_counts), 0).c_str(),
                format_spread(spread_of(c.iteration_ratios), 3).c_str(),
                format_spread(spread_of(c.calibration_ms), 0).c_str(),
                c.interval_us.empty() ? "-" : format_spread(spread_of(c.interval_us), 1).c_str());
}

void print_calibration(const std::vector<BuildFigures>& all, int runs) {
    std::printf(
        "1. Calibration, %d runs per build, once quiet and once busy (a busy loop on each of\n",
        runs);
    std::printf("   the %u CPUs while it runs): one counted iteration (unit delay + port write)\n",
                std::thread::hardware_concurrency());
    std::printf("   against its target of 10 ms / cal_target, timed quiet after each run; the\n");
    std::printf("   whole calibration (10 ms a measurement, more where one was taken again);\n");
    std::printf("   the event wait of 10 ms that the calibration counts in, measured after each\n");
    std::printf("   quiet run; median [min-max]\n");
    std::printf("   %-12s %-5s %10s %9s  %-20s %-20s %-20s %s\n", "build", "load", "cal_target",
                "target_us", "delay_count", "iteration/target", "calibration_ms", "interval_us");
    for (const auto& f : all) {
        print_calibration_row(f.build, "quiet", f.calibration);
        print_calibration_row(f.build, "busy", f.busy_calibration);
    }
    std::printf("   The iteration of each busy run against the median of the quiet ones: no run\n");
    std::printf("   should be more than %.0f %% shorter\n", (1 - kLeastBusyRatio) * 100);
    std::printf("   %-12s %-20s %s\n", "build", "busy/quiet", "verdict");
    for (const auto& f : all) {
        const double quiet = spread_of(f.calibration.iteration_ratios).median;
        std::vector<double> ratios;
        for (const double busy : f.busy_calibration.iteration_ratios)
            ratios.push_back(busy / quiet);
        const Spread s = spread_of(ratios);
        std::printf("   %-12s %-20s %s\n", f.build.name, format_spread(s, 3).c_str(),
                    s.min >= kLeastBusyRatio ? "ok" : "SHORT");
    }
    std::printf("\n");
}

void print_access(const std::vector<BuildFigures>& all) {
    std::printf("2. One simulated port access, the device called directly and back to back: a\n");
    std::printf("   data write that moves SCK (RESET high) and a status read, and their mean as\n");
    std::printf(
        "   a read makes them (64 writes and 8 status reads a byte), against io-us = %.0f us\n",
        kNominalAccessUs);
    std::printf("   %-12s %9s %10s %9s %13s\n", "build", "write_us", "status_us", "access_us",
                "access/io-us");
    for (const auto& f : all) {
        const AccessFigures& a = f.read.access;
        std::printf("   %-12s %9.4f %10.4f %9.4f %13.4f\n", f.build.name, a.write_us, a.status_us,
                    a.mean_us(), a.mean_us() / kNominalAccessUs);
    }
    std::printf("\n");
}

void print_read(const std::vector<BuildFigures>& all, std::uint16_t bytes, int reads) {
    std::printf("3. Reading %u bytes of code flash (%d %s in a row) against the design:\n", bytes,
                reads, reads == 1 ? "read" : "reads");
    std::printf("   %u x 40 U + 2 long delays (40000 U each) + %u x 72 port accesses, with U\n",
                bytes, bytes);
    std::printf("   measured over a second on each side of each read. At io-us, the design is\n");
    std::printf("   what the simulated chip promises, and wall/design what a user sees; at the\n");
    std::printf("   measured access (table 2) it leaves what the program adds (its own code,\n");
    std::printf("   and the platform between it and the device)\n");
    std::printf("   %-12s %11s %8s %8s %10s %12s %13s %15s\n", "build", "delay_count", "U_us",
                "wall_s", "design_s", "wall/design", "at_access_s", "wall/at_access");
    for (const auto& f : all) {
        for (const TimedRead& r : f.read.reads) {
            std::printf("   %-12s %11u %8.3f %8.3f %10.3f %12.4f %13.3f %15.4f\n", f.build.name,
                        f.read.delay_count, r.unit_us, r.wall_us / 1e6, r.design_us / 1e6,
                        r.wall_us / r.design_us, r.design_at_access_us / 1e6,
                        r.wall_us / r.design_at_access_us);
        }
    }
    std::printf("\n");
}

void print_program(const std::vector<BuildFigures>& all, std::uint16_t bytes) {
    std::printf("4. Programming and verifying %u bytes against the chip's floor of %u x 2500 us\n",
                bytes, bytes);
    std::printf("   = %.2f s. The whole operation includes its two long delays (enter, release);\n",
                bytes * kWriteCycleUs / 1e6);
    std::printf("   the last column leaves them out (2 x 40000 U, U measured).\n");
    std::printf("   %-12s %11s %8s %8s %10s %17s %5s\n", "build", "delay_count", "wall_s",
                "floor_s", "wall/floor", "byte_loop/floor", "exit");
    for (const auto& f : all) {
        const ProgramFigures& p = f.program;
        const double loop_us = p.wall_us - 2.0 * kelpor::link::kLongDelayUnits * p.unit_us;
        std::printf("   %-12s %11u %8.3f %8.3f %10.3f %17.3f %5d\n", f.build.name, p.delay_count,
                    p.wall_us / 1e6, p.floor_us / 1e6, p.wall_us / p.floor_us, loop_us / p.floor_us,
                    p.exit_code);
    }
    std::printf("\n");
}

void print_phase(const char* build, const char* phase, const std::vector<double>& values) {
    const Spread s = spread_of(values);
    const auto verdict = [&](double minimum) { return s.min >= minimum ? "ok" : "SHORT"; };
    std::printf("   %-12s %-13s %7zu %7.2f %7.2f %8.2f %8.2f %6s %6s\n", build, phase,
                values.size(), s.min, s.median, s.min / kMinPhase12MHzUs, s.min / kMinPhase24MHzUs,
                verdict(kMinPhase12MHzUs), verdict(kMinPhase24MHzUs));
}

void print_phases(const std::vector<BuildFigures>& all, std::uint16_t bytes) {
    std::printf(
        "5. SCK phases seen by the chip over a read of %u bytes, in us on the chip's clock\n",
        bytes);
    std::printf("   (to the nanosecond), against the datasheet's minimum of 24 oscillator\n");
    std::printf("   periods: 2 us at 12 MHz, 1 us at 24 MHz\n");
    std::printf("   %-12s %-13s %7s %7s %7s %8s %8s %6s %6s\n", "build", "phase", "count", "min",
                "median", "min/2us", "min/1us", "12MHz", "24MHz");
    for (const auto& f : all) {
        print_phase(f.build.name, "send high", f.phases.send_high_us);
        print_phase(f.build.name, "receive high", f.phases.receive_high_us);
        print_phase(f.build.name, "low", f.phases.low_us);
    }
    std::printf("\n");
}

void print_at89s52(int number, const std::vector<BuildFigures>& all, std::uint16_t bytes) {
    const kelpor::parts::Part& part = *kelpor::parts::part_named("AT89S52");
    const ReadCost cost = read_cost(part);
    std::printf("%d. The AT89S52 (%s: 1 us a port access, 406 us a byte write, a 500 ms\n", number,
                kAt89s52Description);
    std::printf("   erase). Programming and verifying %u bytes against the part's floor of\n",
                bytes);
    std::printf("   %.0f ms + %u x %.1f us = %.2f s (the erase first, then each byte's write);\n",
                part.erase_us / 1000.0, bytes, part.write_ns / 1000.0,
                (part.erase_us + bytes * (part.write_ns / 1000.0)) / 1e6);
    std::printf(
        "   then reading them back a page at a time, against the design of %u x %.3f U +\n   2 "
        "long delays + %u x %.2f port accesses (U measured)\n",
        bytes, cost.units, bytes, cost.accesses());
    std::printf("   %-12s %11s %8s %8s %10s %5s %8s %10s %12s\n", "build", "delay_count", "wall_s",
                "floor_s", "wall/floor", "exit", "read_s", "design_s", "read/design");
    for (const auto& f : all) {
        const PartFigures& p = f.at89s52;
        const double ratio = p.program.wall_us / p.program.floor_us;
        std::printf("   %-12s %11u %8.3f %8.3f %10.3f %5d %8.3f %10.3f %12.4f\n", f.build.name,
                    p.program.delay_count, p.program.wall_us / 1e6, p.program.floor_us / 1e6, ratio,
                    p.program.exit_code, p.read_wall_us / 1e6, p.read_design_us / 1e6,
                    p.read_wall_us / p.read_design_us);
    }
    std::printf("\n");
}

void print_probe(int number, const std::vector<BuildFigures>& all, int probes) {
    std::printf(
        "%d. What the probe for an AT89S51 or AT89S52 adds to every AT89S8252 run, before\n",
        number);
    std::printf("   its programming enable: AC 53 00 sent, one byte clocked in, 00 00 sent (%d\n",
                probes);
    std::printf("   probes one after another, RESET high), against the design of %.0f U + %.0f\n",
                kProbeUnits, kProbeAccesses);
    std::printf("   port accesses at io-us, and as a share of the first read of table 3\n");
    std::printf("   %-12s %11s %8s %10s %11s %14s %11s\n", "build", "delay_count", "U_us",
                "probe_ms", "design_ms", "probe/design", "of_a_read");
    for (const auto& f : all) {
        const ProbeFigures& p = f.probe;
        const double read_us = f.read.reads.empty() ? 0 : f.read.reads.front().wall_us;
        std::printf("   %-12s %11u %8.3f %10.4f %11.4f %14.4f %10.5f%%\n", f.build.name,
                    p.delay_count, p.unit_us, p.probe_us / 1000, p.design_us / 1000,
                    p.probe_us / p.design_us, read_us > 0 ? 100 * p.probe_us / read_us : 0.0);
    }
    std::printf("\n");
}

// Bytes that differ from their neighbours and from the blank chip's FFh.
std::vector<std::uint8_t> test_image(std::uint16_t bytes) {
    std::vector<std::uint8_t> image(bytes);
    std::uint32_t x = 12345;
    for (auto& b : image) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>((x >> 16) % 0xFF);
    }
    return image;
}

// A directory of its own for the image that is programmed, removed at the end.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kelpor-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), pattern);
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

BuildFigures measure_build(const Build& build, const Settings& settings,
                           const std::filesystem::path& scratch) {
    BuildFigures f{build, {}, {}, {}, {}, {}, {}, {}};
    const auto note = [&](const char* what) {
        std::fprintf(stderr, "%s: %s...\n", build.name, what);
    };
    BenchHost host(open_bench_chip());
    note("calibration");
    f.calibration = measure_calibrations(host, build.cal_target, settings.calibrations);
    note("calibration with every CPU busy");
    f.busy_calibration =
        measure_calibrations_under_load(host, build.cal_target, settings.calibrations);
    if (settings.calibration_only) return f;
    note("reading");
    f.read = measure_read(host, build.cal_target, settings.bytes, settings.reads);
    note("programming");
    f.program = measure_program(host, build.cal_target, test_image(settings.bytes), scratch);
    note("SCK phases");
    f.phases = measure_sck_phases(build.cal_target, settings.observed_bytes);
    note("the probe for an AT89S51 or AT89S52");
    f.probe = measure_probe(host, build.cal_target, settings.probes);
    note("the AT89S52: programming and reading");
    f.at89s52 = measure_part(*kelpor::parts::part_named("AT89S52"), kAt89s52Description,
                             build.cal_target, test_image(settings.bytes), scratch);
    return f;
}

int usage(std::FILE* out, int code) {
    std::fprintf(out,
                 "usage: kelpor-bench [--quick] [--calibration] [--interposed] [--arduino]\n"
                 "  measures both builds' link timing on this machine, on the AT89S8252 and\n"
                 "  the AT89S52, and an Arduino as the programmer through the Arduino test's\n"
                 "  rig (about fourteen minutes); --quick reads and programs 1024 bytes\n"
                 "  instead of 8192, reads once instead of three times, with fewer\n"
                 "  calibrations, and decodes Intel HEX files of 200000 records instead of\n"
                 "  1100000; --calibration prints the calibration table alone, --interposed\n"
                 "  the real kelpor through the printer-port and GPIO stand-ins alone,\n"
                 "  --arduino the Arduino as the programmer alone\n");
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--quick") {
            settings = {1024,
                        5,
                        256,
                        1,
                        200'000,
                        100,
                        settings.calibration_only,
                        settings.interposed_only,
                        settings.arduino_only};
        } else if (arg == "--calibration") {
            settings.calibration_only = true;
        } else if (arg == "--interposed") {
            settings.interposed_only = true;
        } else if (arg == "--arduino") {
            settings.arduino_only = true;
        } else if (arg == "--help") {
            return usage(stdout, 0);
        } else {
            return usage(stderr, 2);
        }
    }
    try {
        print_machine(settings);
        const ScratchDir scratch;
        if (settings.interposed_only) {
            print_interposed(10, settings.bytes, scratch.path());
            return 0;
        }
        if (settings.arduino_only) {
            print_arduino(11, test_image(settings.bytes), scratch.path());
            return 0;
        }
        std::vector<BuildFigures> all;
        for (const Build& build : kBuilds)
            all.push_back(measure_build(build, settings, scratch.path()));
        print_calibration(all, settings.calibrations);
        if (settings.calibration_only) return 0;
        print_access(all);
        print_read(all, settings.bytes, settings.reads);
        print_program(all, settings.bytes);
        print_phases(all, settings.observed_bytes);
        print_ihex_decode(6, settings.hex_records, scratch.path());
        print_at89s52(7, all, settings.bytes);
        print_probe(8, all, settings.probes);
        print_gpio_access(9);
        print_interposed(10, settings.bytes, scratch.path());
        print_arduino(11, test_image(settings.bytes), scratch.path());
    } catch (const kelpor::ProgramExit& exit) {
        std::fprintf(stderr, "kelpor-bench: the run ended with exit %u (timer refused?)\n",
                     exit.code);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelpor-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
