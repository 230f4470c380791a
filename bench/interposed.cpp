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
constexpr const char* kReadBy = KELPOR_BENCH_READ;
constexpr const char* kPpdev = KELPOR_BENCH_PPDEV;
constexpr const char* kGpio = KELPOR_BENCH_GPIO;
#else
constexpr bool kBuilt = false;
constexpr const char* kKelpor = "";
constexpr const char* kReadBy = "";
constexpr const char* kPpdev = "";
constexpr const char* kGpio = "";
#endif

constexpr double kXtalMHz = 12.0;
constexpr double kReadTarget = 1.25;  // of the cable's floor, with --xtal
// An AT89S52 read by page at 1 us an access, in us a byte: by default, and with --xtal.
constexpr double kPageTargetUs = 75.0;
constexpr double kPageXtalTargetUs = 30.0;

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

// Runs `program` (the real kelpor, or kelpor-bench-read) with `args` through `via`, its chip
// `description`, and waits for it.
double run_through(const char* program, const Via& via, const std::string& description,
                   const std::string& phases, const std::vector<std::string>& args,
                   int& exit_code) {
    std::vector<std::string> env{std::string("LD_PRELOAD=") + via.library,
                                 std::string(via.variable) + "=" + description,
                                 "KELPOR_FAKE_PHASES=" + phases};
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::vector<char*> envp, argv{const_cast<char*>(program)};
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
    const int failed = posix_spawn(&pid, program, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error(std::string("cannot run ") + program);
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

// From the instruction log: the time from the first read of code to the last, a byte read
// after the first (a byte read's one, a page read's page).
double us_a_read(const std::filesystem::path& log) {
    std::ifstream in(log);
    std::uint64_t first = 0, last = 0, reads = 0, bytes = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("#") || line.find("read code") == std::string::npos) continue;
        std::istringstream fields(line);
        std::uint64_t time = 0;
        fields >> time;
        if (reads++ == 0)
            first = time;
        else
            bytes += line.find("read code page") != std::string::npos ? 256U : 1U;
        last = time;
    }
    return bytes > 0 ? static_cast<double>(last - first) / static_cast<double>(bytes) : 0;
}

// The chip behind the stand-in, made anew in dir.
std::string chip_description(const std::string& part, int io_us, const std::filesystem::path& dir) {
    std::filesystem::remove(dir / "interposed.sim");
    return "sim:" + (dir / "interposed.sim").string() + ",part=" + part +
           ",io-us=" + std::to_string(io_us) + ",log=" + (dir / "interposed.log").string();
}

Figures measure(const Via& via, const Chip& chip, int io_us, bool xtal, bool program,
                std::uint16_t bytes, const std::filesystem::path& dir) {
    const std::string part = parts::option_name(*chip.part);
    const std::filesystem::path log = dir / "interposed.log", phases = dir / "interposed.phases";
    const std::string description = chip_description(part, io_us, dir);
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
    f.wall_s = run_through(kKelpor, via, description, phases.string(), args, f.exit_code);
    read_phases(phases, f);
    if (!program) f.us_a_byte = us_a_read(log);
    return f;
}

// The in-process read (kelpor-bench-read) of an AT89S52 through the printer-port stand-in, by
// page or byte by byte, at 1 us an access.
Figures measure_read_by(bool by_page, bool xtal, std::uint16_t bytes,
                        const std::filesystem::path& dir) {
    const std::filesystem::path log = dir / "interposed.log", phases = dir / "interposed.phases";
    const std::string description = chip_description("at89s52", 1, dir);
    Figures f;
    f.wall_s = run_through(
        kReadBy, kVias[0], description, phases.string(),
        {by_page ? "page" : "byte", xtal ? "12000000" : "0", std::to_string(bytes)}, f.exit_code);
    read_phases(phases, f);
    f.us_a_byte = us_a_read(log);
    return f;
}

// The cable's floor for a read, a microsecond figure a byte: three port accesses a bit and no
// phase under the part's minimum at 12 MHz, each byte's bits with its share of the
// instruction's (a page read's two bytes before its page, a byte read's own).
double read_floor_us(const parts::Part& part, int io_us, bool by_page) {
    const double phase_us = part.min_sck_phase_clocks / kXtalMHz;
    const parts::PageRead& page = part.flash.page_read;
    const double bytes = by_page && page.size != 0
                             ? static_cast<double>(page.form.length + page.size) / page.size
                             : part.flash.read.length;
    return 8.0 * bytes * std::max(3.0 * io_us, 2 * phase_us);
}

double program_floor_s(const parts::Part& part, std::uint16_t bytes) {
    return ((part.erase_before_write ? part.erase_us : 0) + bytes * (part.write_ns / 1000.0)) / 1e6;
}

const char* verdict(bool xtal, double ratio, double target) {
    if (!xtal) return "-";
    return ratio <= target ? "ok" : "OVER";
}

// The AT89S52's flash read a page at a time, as the real kelpor and the program's routines in
// process read it on the lines, against the same routines reading it a byte at a time.
void print_page_against_byte(std::uint16_t bytes, const std::filesystem::path& scratch) {
    const parts::Part& part = *parts::part_named("AT89S52");
    std::printf("   Reading %u bytes of an AT89S52 through the printer-port stand-in at 1 us an\n",
                bytes);
    std::printf("   access: a page at a time (the real kelpor, and the program's own read in\n");
    std::printf(
        "   process, kelpor-bench-read) against a byte at a time (the same read with the\n");
    std::printf("   row's page read taken away); us a byte against the cable's floor, targets a\n");
    std::printf("   page at a time %.0f us a byte by default and %.0f with --xtal\n", kPageTargetUs,
                kPageXtalTargetUs);
    std::printf("   %-22s %-8s %9s %8s %6s %7s %6s %5s\n", "read", "timing", "us/byte", "floor",
                "ratio", "target", "", "exit");
    struct Row {
        const char* name;
        bool real, by_page;
    };
    for (const Row& row :
         {Row{"kelpor, a page", true, true}, Row{"in process, a page", false, true},
          Row{"in process, a byte", false, false}})
        for (const bool xtal : {false, true}) {
            std::fprintf(stderr, "interposed AT89S52 %s %s: reading...\n", row.name,
                         xtal ? "--xtal" : "default");
            const Figures f = row.real
                                  ? measure(kVias[0], kChips[1], 1, xtal, false, bytes, scratch)
                                  : measure_read_by(row.by_page, xtal, bytes, scratch);
            const double floor = read_floor_us(part, 1, row.by_page);
            const double target = xtal ? kPageXtalTargetUs : kPageTargetUs;
            std::printf("   %-22s %-8s %9.1f %8.1f %6.3f %7s %6s %5d\n", row.name,
                        xtal ? "--xtal" : "default", f.us_a_byte, floor, f.us_a_byte / floor,
                        row.by_page ? (xtal ? "30" : "75") : "-",
                        !row.by_page            ? "-"
                        : f.us_a_byte <= target ? "ok"
                                                : "OVER",
                        f.exit_code);
        }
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
                    const double floor = read_floor_us(*chip.part, io, true);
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
    print_page_against_byte(bytes, scratch);
    std::printf("\n");
}

}  // namespace kelpor::bench
