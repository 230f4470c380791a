#include "interposed.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "parts/parts.h"

extern char** environ;

namespace kelpor::bench {
namespace {

#if defined(KELPOR_BENCH_KELPOR) && defined(KELPOR_BENCH_PPDEV) && defined(KELPOR_BENCH_GPIO)
constexpr bool kBuilt = true;
constexpr const char* kKelpor = KELPOR_BENCH_KELPOR;
constexpr const char* kPpdev = KELPOR_BENCH_PPDEV;
constexpr const char* kGpio = KELPOR_BENCH_GPIO;
#else
constexpr bool kBuilt = false;
constexpr const char* kKelpor = "";
constexpr const char* kPpdev = "";
constexpr const char* kGpio = "";
#endif

constexpr double kXtalMHz = 12.0;
constexpr double kReadTarget = 1.25;  // of the cable's floor, with --xtal

struct Via {
    const char* name;
    const char* library;
    const char* variable;  // the sim device string's
    const char* lpt1;      // --lpt1=, or none for the default /dev/parport0
};

const Via kVias[] = {
    {"ppdev", kPpdev, "KELPOR_FAKE_PPDEV", nullptr},
    {"gpio", kGpio, "KELPOR_FAKE_GPIO", "--lpt1=gpio:/dev/gpiochip0"},
};

struct Chip {
    const parts::Part* part;
    double program_target;  // of its floor, with --xtal
};

const Chip kChips[] = {{parts::part_named("AT89S8252"), 1.15}, {parts::part_named("AT89S52"), 1.6}};

struct Phase {
    std::uint64_t count = 0, least_ns = 0, mean_ns = 0;
};

struct Figures {
    int exit_code = -1;
    double wall_s = 0;
    double us_a_byte = 0;  // between the first and the last read instruction
    Phase send_high, receive_high, low;
};

// Runs kelpor with `args` through `via`, its chip `description`, and waits for it.
double run_through(const Via& via, const std::string& description, const std::string& phases,
                   const std::vector<std::string>& args, int& exit_code) {
    std::vector<std::string> env{std::string("LD_PRELOAD=") + via.library,
                                 std::string(via.variable) + "=" + description,
                                 "KELPOR_FAKE_PHASES=" + phases};
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::vector<char*> envp, argv{const_cast<char*>(kKelpor)};
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all = args;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, kKelpor, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error(std::string("cannot run ") + kKelpor);
    int status = 0;
    waitpid(pid, &status, 0);
    exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// "KIND COUNT MIN MEAN MAX" a line, as the stand-ins write them.
void read_phases(const std::filesystem::path& path, Figures& f) {
    std::ifstream in(path);
    std::string kind;
    Phase p;
    std::uint64_t most = 0;
    while (in >> kind >> p.count >> p.least_ns >> p.mean_ns >> most) {
        if (kind == "send_high") f.send_high = p;
        if (kind == "receive_high") f.receive_high = p;
        if (kind == "low") f.low = p;
    }
}

// From the instruction log: the first and the last read of code, and how many between.
double us_a_read(const std::filesystem::path& log) {
    std::ifstream in(log);
    std::uint64_t first = 0, last = 0, reads = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("#") || line.find("read code") == std::string::npos) continue;
        std::istringstream fields(line);
        std::uint64_t time = 0;
        fields >> time;
        if (reads++ == 0) first = time;
        last = time;
    }
    return reads > 1 ? static_cast<double>(last - first) / static_cast<double>(reads - 1) : 0;
}

Figures measure(const Via& via, const Chip& chip, int io_us, bool xtal, bool program,
                std::uint16_t bytes, const std::filesystem::path& dir) {
    const std::string part = parts::option_name(*chip.part);
    const std::filesystem::path state = dir / "interposed.sim", log = dir / "interposed.log",
                                phases = dir / "interposed.phases";
    std::filesystem::remove(state);
    const std::string description = "sim:" + state.string() + ",part=" + part +
                                    ",io-us=" + std::to_string(io_us) + ",log=" + log.string();
    std::vector<std::string> args{"--chip=" + part};
    if (via.lpt1) args.emplace_back(via.lpt1);
    if (xtal) args.emplace_back("--xtal=12MHz");
    const std::filesystem::path image = dir / "INTERPOSED.BIN";
    if (program) {
        std::vector<char> bytes_of(bytes);
        std::uint32_t x = 54321;
        for (char& b : bytes_of) {
            x = x * 1103515245u + 12345u;
            b = static_cast<char>((x >> 16) % 0xFF);
        }
        std::ofstream(image, std::ios::binary).write(bytes_of.data(), bytes);
        args.insert(args.end(), {"/PF1", image.string()});
    } else {
        args.insert(args.end(), {"/RF1", (dir / "INTERPOSED.OUT").string()});
    }
    Figures f;
    f.wall_s = run_through(via, description, phases.string(), args, f.exit_code);
    read_phases(phases, f);
    if (!program) f.us_a_byte = us_a_read(log);
    return f;
}

// The cable's floor for a read, a microsecond figure a byte: three port accesses a bit and no
// phase under the part's minimum at 12 MHz.
double read_floor_us(const parts::Part& part, int io_us) {
    const double phase_us = part.min_sck_phase_clocks / kXtalMHz;
    return 8.0 * part.flash.read.length * std::max(3.0 * io_us, 2 * phase_us);
}

double program_floor_s(const parts::Part& part, std::uint16_t bytes) {
    return ((part.erase_before_write ? part.erase_us : 0) + bytes * (part.write_ns / 1000.0)) / 1e6;
}

const char* verdict(bool xtal, double ratio, double target) {
    if (!xtal) return "-";
    return ratio <= target ? "ok" : "OVER";
}

}  // namespace

void print_interposed(int number, std::uint16_t bytes, const std::filesystem::path& scratch) {
    if (!kBuilt) return;
    std::printf("%d. The real kelpor through the ppdev and GPIO stand-ins (tests/support/), the\n",
                number);
    std::printf("   simulated chip behind them on a 12 MHz crystal, each port access costing\n");
    std::printf("   exactly io-us; the calibrated delays (default) and --xtal=12MHz. Reading\n");
    std::printf("   %u bytes: us a byte from the first read instruction to the last, against the\n",
                bytes);
    std::printf("   cable's floor (3 accesses a bit, no phase under the chip's minimum), target\n");
    std::printf("   %.2f x with --xtal; the shortest SCK phase of each kind the chip saw, in ns,\n",
                kReadTarget);
    std::printf("   against the minimum (24 clocks: 2000 ns, 8 clocks: 667 ns)\n");
    std::printf("   %-6s %-10s %5s %-8s %9s %8s %6s %6s %9s %9s %9s %6s\n", "via", "chip", "io",
                "timing", "us/byte", "floor", "ratio", "target", "send_hi", "recv_hi", "low",
                "phases");
    for (const Via& via : kVias)
        for (const Chip& chip : kChips)
            for (const int io : {1, 2})
                for (const bool xtal : {false, true}) {
                    std::fprintf(stderr, "interposed %s %s %d us %s: reading...\n", via.name,
                                 chip.part->name.data(), io, xtal ? "--xtal" : "default");
                    const Figures f = measure(via, chip, io, xtal, false, bytes, scratch);
                    const double floor = read_floor_us(*chip.part, io);
                    const double minimum = 1000.0 * chip.part->min_sck_phase_clocks / kXtalMHz;
                    const std::uint64_t least =
                        std::min({f.send_high.least_ns, f.receive_high.least_ns, f.low.least_ns});
                    std::printf(
                        "   %-6s %-10s %5d %-8s %9.1f %8.0f %6.3f %6s %9llu %9llu %9llu %6s\n",
                        via.name, chip.part->name.data(), io, xtal ? "--xtal" : "default",
                        f.us_a_byte, floor, f.us_a_byte / floor,
                        verdict(xtal, f.us_a_byte / floor, kReadTarget),
                        static_cast<unsigned long long>(f.send_high.least_ns),
                        static_cast<unsigned long long>(f.receive_high.least_ns),
                        static_cast<unsigned long long>(f.low.least_ns),
                        f.exit_code != 0                       ? "FAILED"
                        : static_cast<double>(least) < minimum ? "SHORT"
                                                               : "ok");
                }
    std::printf("   Programming and verifying %u bytes through the ppdev stand-in: the whole run\n",
                bytes);
    std::printf("   (calibration, erase, writes, long delays) against the part's floor (its\n");
    std::printf("   erase where it needs one, and each byte's write), target with --xtal 1.15 x\n");
    std::printf("   (AT89S8252) and 1.6 x (AT89S52)\n");
    std::printf("   %-10s %5s %-8s %8s %8s %6s %6s %5s\n", "chip", "io", "timing", "wall_s",
                "floor_s", "ratio", "target", "exit");
    for (const Chip& chip : kChips)
        for (const int io : {1, 2})
            for (const bool xtal : {false, true}) {
                std::fprintf(stderr, "interposed ppdev %s %d us %s: programming...\n",
                             chip.part->name.data(), io, xtal ? "--xtal" : "default");
                const Figures f = measure(kVias[0], chip, io, xtal, true, bytes, scratch);
                const double floor = program_floor_s(*chip.part, bytes);
                std::printf("   %-10s %5d %-8s %8.2f %8.2f %6.3f %6s %5d\n", chip.part->name.data(),
                            io, xtal ? "--xtal" : "default", f.wall_s, floor, f.wall_s / floor,
                            verdict(xtal, f.wall_s / floor, chip.program_target), f.exit_code);
            }
    std::printf("\n");
}

}  // namespace kelpor::bench
