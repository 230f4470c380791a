#include "arduino_figures.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sys/posix.h"

extern char** environ;

namespace kelpor::bench {
namespace {

// A child with its standard output on a pipe and its standard error into a file.
struct Child {
    pid_t pid = -1;
    sys::Fd out{-1};
};

Child spawn(const std::vector<std::string>& args, const std::filesystem::path& err) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        Child none;
        return none;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Child child;
    if (::posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        child.pid = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    child.out = sys::Fd(pipe_fds[0]);
    return child;
}

// Its whole standard output, and its exit code (-1: it did not exit).
std::pair<std::string, int> finish(Child& child) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const auto got = sys::read_fully(child.out.get(), buffer, sizeof buffer);
        if (!got || *got == 0) break;
        text.append(buffer, *got);
    }
    int status = 0;
    if (child.pid < 0 || ::waitpid(child.pid, &status, 0) != child.pid) return {text, -1};
    return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The first line of a child's standard output that begins with `prefix`, without it.
std::optional<std::string> line_starting(Child& child, const std::string& prefix) {
    std::string seen;
    char c = 0;
    while (::read(child.out.get(), &c, 1) == 1) {
        if (c != '\n') {
            seen += c;
            continue;
        }
        if (seen.starts_with(prefix)) return seen.substr(prefix.size());
        seen.clear();
    }
    return std::nullopt;
}

std::string first_line(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

const char* const kNoSimavr =
    "no libsimavr-dev when the build was configured (scripts/install-deps --tests installs it; "
    "then configure again)";

// The ELF of a firmware for the bench, or why there is none.
struct Firmware {
    std::string elf;
    std::string missing;
};

Firmware kelpor_firmware() {
    if (std::string(KELPOR_UNO_BENCH).empty()) return {"", kNoSimavr};
    if (std::string(KELPOR_FIRMWARE_ELF).empty())
        return {"",
                "KELPOR's firmware was not built: no avr-gcc or avr-libc when the build was "
                "configured (scripts/install-deps --tests installs them)"};
    return {KELPOR_FIRMWARE_ELF, ""};
}

// prepare-sketch.sh's ELF, or its one line on what is missing.
Firmware stock_sketch(const std::filesystem::path& dir) {
    if (std::string(KELPOR_UNO_BENCH).empty()) return {"", kNoSimavr};
    Child prepare = spawn(
        {"/bin/bash", KELPOR_SOURCE_DIR "/tests/arduino/prepare-sketch.sh", KELPOR_SKETCH_DIR},
        dir / "prepare.err");
    const auto [paths, prepared] = finish(prepare);
    if (prepared != 0) return {"", first_line(dir / "prepare.err")};
    return {paths.substr(0, paths.find('\n')), ""};
}

struct Timed {
    double seconds = 0;
    int exit_code = -1;
};

// The Uno bench running a firmware in front of a simulated chip of `part` (a 12 MHz crystal,
// the simulated chip's default), kelpor run against it one command at a time.
class Rig {
  public:
    Rig(const std::string& elf, const std::string& part, const std::filesystem::path& dir)
        : dir_(dir), err_(dir / ("bench-" + part + ".err")) {
        bench_ = spawn(
            {KELPOR_UNO_BENCH, elf, "sim:" + (dir / (part + ".sim")).string() + ",part=" + part},
            err_);
        port_ = line_starting(bench_, "pty ");
        if (!port_) missing_ = "the Uno bench did not start: " + first_line(err_);
    }
    ~Rig() {
        if (bench_.pid > 0) ::kill(bench_.pid, SIGTERM);
        finish(bench_);
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    const std::string& missing() const { return missing_; }

    Timed run(const std::string& part, const std::string& options, const std::string& command) {
        std::vector<std::string> args{KELPOR_BINARY, "--chip=" + part, "--lpt1=arduino:" + *port_};
        if (!options.empty()) args.push_back(options);
        args.push_back(command);
        args.push_back((dir_ / (command.substr(1, 2) + ".BIN")).string());
        const auto start = std::chrono::steady_clock::now();
        Child child = spawn(args, dir_ / "kelpor.err");
        const int code = finish(child).second;
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                code};
    }

    // What the bench said at its end: how far it fell behind real time.
    std::string stop() {
        ::kill(bench_.pid, SIGTERM);
        finish(bench_);
        bench_.pid = -1;
        return first_line(err_);
    }

  private:
    std::filesystem::path dir_, err_;
    Child bench_;
    std::optional<std::string> port_;
    std::string missing_;
};

// The firmware's target for a row: none, a time, or a share over a part's floor for the bytes
// programmed (the AT89S52's erase and 405 us a byte; the AT89S8252's 2.5 ms).
enum class Target { none, seconds, at89s52_floor, at89s8252_floor };

struct Row {
    const char* operation;
    const char* part;
    const char* options;  // --xtal=12MHz or none: the default timing
    const char* command;
    Target target;
    double value;  // the seconds, or the share of the floor
    bool sketch;   // the sketch takes it
};

// At 19200 baud each of the sketch's UNIVERSAL commands is six bytes in: 3.125 ms of the line,
// one a byte read and two a byte programmed.
constexpr double kLineSecondsPerInstruction = 6 * 10 / 19200.0;

const Row kRows[] = {
    {"AT89S52 read flash, --xtal", "at89s52", "--xtal=12MHz", "/RF1", Target::seconds, 1.0, true},
    {"AT89S52 read flash, default", "at89s52", "", "/RF1", Target::seconds, 1.5, true},
    {"AT89S52 program, --xtal", "at89s52", "--xtal=12MHz", "/PF1", Target::at89s52_floor, 1.35,
     true},
    {"AT89S52 program, default", "at89s52", "", "/PF1", Target::none, 0, false},
    {"AT89S8252 read flash", "at89s8252", "--xtal=12MHz", "/RF1", Target::seconds, 2.0, false},
    {"AT89S8252 program", "at89s8252", "--xtal=12MHz", "/PF1", Target::at89s8252_floor, 1.15,
     false},
    {"AT89S8252 read EEPROM", "at89s8252", "--xtal=12MHz", "/RE1", Target::none, 0, false},
    {"AT89S8252 program EEPROM", "at89s8252", "--xtal=12MHz", "/PE1", Target::none, 0, false},
};

double target_s(const Row& row, std::size_t bytes) {
    switch (row.target) {
        case Target::seconds:
            return row.value;
        case Target::at89s52_floor:
            return row.value * (0.5 + static_cast<double>(bytes) * 405.3e-6);
        case Target::at89s8252_floor:
            return row.value * static_cast<double>(bytes) * 2.5e-3;
        case Target::none:
            break;
    }
    return 0;
}

struct Figures {
    std::string firmware_missing, sketch_missing;
    std::vector<Timed> firmware;
    std::map<std::string, Timed> sketch;  // by command: the sketch's SCK is its own
    std::vector<std::string> bench_notes;
};

// The rows through KELPOR's firmware, one bench per part.
void measure_firmware(Figures& f, const std::filesystem::path& dir) {
    const Firmware firmware = kelpor_firmware();
    f.firmware_missing = firmware.missing;
    if (!firmware.missing.empty()) return;
    std::optional<Rig> rig;
    std::string part;
    for (const Row& row : kRows) {
        if (row.part != part) {
            if (rig) f.bench_notes.push_back("firmware, " + part + ": " + rig->stop());
            part = row.part;
            rig.emplace(firmware.elf, part, dir);
            if (!rig->missing().empty()) {
                f.firmware_missing = rig->missing();
                return;
            }
        }
        std::fprintf(stderr, "the firmware: %s...\n", row.operation);
        f.firmware.push_back(rig->run(row.part, row.options, row.command));
    }
    if (rig) f.bench_notes.push_back("firmware, " + part + ": " + rig->stop());
}

// The AT89S52's rows through the stock sketch, each command once: --xtal changes nothing of
// its SCK. It takes no AT89S8252.
void measure_sketch(Figures& f, const std::filesystem::path& dir) {
    const Firmware sketch = stock_sketch(dir);
    f.sketch_missing = sketch.missing;
    if (!sketch.missing.empty()) return;
    Rig rig(sketch.elf, "at89s52", dir);
    if (!rig.missing().empty()) {
        f.sketch_missing = rig.missing();
        return;
    }
    for (const Row& row : kRows) {
        if (!row.sketch || f.sketch.contains(row.command)) continue;
        std::fprintf(stderr, "the sketch: %s...\n", row.operation);
        f.sketch[row.command] = rig.run(row.part, "", row.command);
    }
    f.bench_notes.push_back("sketch, at89s52: " + rig.stop());
}

std::string seconds(const Timed& t) {
    char shown[32];
    if (t.exit_code == 0)
        std::snprintf(shown, sizeof shown, "%.2f", t.seconds);
    else
        std::snprintf(shown, sizeof shown, "exit %d", t.exit_code);
    return shown;
}

void print_row(const Row& row, const Figures& f, std::size_t i, std::size_t bytes) {
    const std::string firmware = f.firmware_missing.empty() ? seconds(f.firmware[i]) : "-";
    std::string target = "-", verdict;
    if (const double target_seconds = target_s(row, bytes); target_seconds != 0) {
        char shown[16];
        std::snprintf(shown, sizeof shown, "%.2f", target_seconds);
        target = shown;
        if (f.firmware_missing.empty())
            verdict = f.firmware[i].exit_code == 0 && f.firmware[i].seconds <= target_seconds
                          ? "ok"
                          : "OVER";
    }
    std::string sketch = "refused", line;
    if (row.sketch && f.sketch_missing.empty()) {
        const Timed& t = f.sketch.at(row.command);
        const double instructions =
            static_cast<double>(std::string(row.command) == "/PF1" ? 2 * bytes : 8192);
        char shown[16];
        std::snprintf(shown, sizeof shown, "%.3f",
                      t.seconds / (instructions * kLineSecondsPerInstruction));
        sketch = seconds(t);
        line = shown;
    } else if (row.sketch) {
        sketch = "-";
    } else if (std::string(row.part) == "at89s52") {
        sketch = "as --xtal";
    }
    std::printf("   %-30s %9s %8s %7s %9s %10s\n", row.operation, firmware.c_str(), target.c_str(),
                verdict.c_str(), sketch.c_str(), line.c_str());
}

}  // namespace

void print_arduino(int number, std::span<const std::uint8_t> image,
                   const std::filesystem::path& dir) {
    std::fprintf(stderr, "the Arduino as the programmer...\n");
    write_file(dir / "PF.BIN", image);
    write_file(dir / "PE.BIN", image.first(std::min<std::size_t>(image.size(), 2048)));
    Figures f;
    measure_firmware(f, dir);
    measure_sketch(f, dir);
    std::printf(
        "%d. An Arduino as the programmer: kelpor --lpt1=arduino:PTY through KELPOR's own\n",
        number);
    std::printf("   firmware (1,000,000 baud) and through the stock ArduinoISP sketch (19200\n");
    std::printf(
        "   baud) on the Uno bench (a simulated Uno in real time) in front of a simulated\n");
    std::printf("   chip on a 12 MHz crystal, each run from start to exit, in seconds: reading,\n");
    std::printf("   and programming and verifying, %zu bytes of flash and %zu of EEPROM. Targets\n",
                image.size(), std::min<std::size_t>(image.size(), 2048));
    std::printf("   are the firmware's: reads 1 s (--xtal) and 1.5 s (default timing) on the\n");
    std::printf(
        "   AT89S52, 2 s on the AT89S8252; programming 1.35 x the AT89S52's floor (500 ms\n");
    std::printf("   + 405.3 us a byte) and 1.15 x the AT89S8252's (2.5 ms a byte). The sketch\n");
    std::printf("   keeps its own SCK (--xtal changes nothing) and takes no AT89S8252; its time\n");
    std::printf("   is also given against the serial line's, %.3f ms an instruction (six bytes\n",
                kLineSecondsPerInstruction * 1000);
    std::printf("   in), one a byte read and two a byte programmed\n");
    if (!f.firmware_missing.empty())
        std::printf("   firmware skipped: %s\n", f.firmware_missing.c_str());
    if (!f.sketch_missing.empty()) std::printf("   sketch skipped: %s\n", f.sketch_missing.c_str());
    std::printf("   %-30s %9s %8s %7s %9s %10s\n", "operation", "firmware", "target", "verdict",
                "sketch", "sketch/line");
    for (std::size_t i = 0; i < std::size(kRows); ++i) print_row(kRows[i], f, i, image.size());
    for (const std::string& note : f.bench_notes) std::printf("   (%s)\n", note.c_str());
    std::printf("\n");
}

}  // namespace kelpor::bench
