#include "arduino_figures.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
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

struct Timed {
    double seconds = 0;
    int exit_code = -1;
};

Timed kelpor(const std::string& port, const std::string& command,
             const std::filesystem::path& dir) {
    const auto start = std::chrono::steady_clock::now();
    Child child = spawn({KELPOR_BINARY, "--chip=at89s52", "--lpt1=arduino:" + port, command,
                         (dir / (command.substr(1, 2) + ".BIN")).string()},
                        dir / "kelpor.err");
    const int code = finish(child).second;
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), code};
}

struct ArduinoFigures {
    std::string missing;  // why the rig cannot be had; empty when it ran
    Timed program, read;
    std::string bench_note;  // what the bench said at its end: how far it fell behind
};

ArduinoFigures measure(std::span<const std::uint8_t> image, const std::filesystem::path& dir) {
    ArduinoFigures f;
    if (std::string(KELPOR_UNO_BENCH).empty()) {
        f.missing =
            "no libsimavr-dev when the build was configured (scripts/install-deps "
            "--tests installs it; then configure again)";
        return f;
    }
    Child prepare = spawn(
        {"/bin/bash", KELPOR_SOURCE_DIR "/tests/arduino/prepare-sketch.sh", KELPOR_SKETCH_DIR},
        dir / "prepare.err");
    const auto [paths, prepared] = finish(prepare);
    if (prepared != 0) {
        f.missing = first_line(dir / "prepare.err");
        return f;
    }
    const std::string elf = paths.substr(0, paths.find('\n'));
    {
        std::ofstream file(dir / "PF.BIN", std::ios::binary);
        file.write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
    }
    Child bench =
        spawn({KELPOR_UNO_BENCH, elf, "sim:" + (dir / "UNO.SIM").string() + ",part=at89s52"},
              dir / "bench.err");
    const auto port = line_starting(bench, "pty ");
    if (!port) {
        finish(bench);
        f.missing = "the Uno bench did not start: " + first_line(dir / "bench.err");
        return f;
    }
    f.program = kelpor(*port, "/PF1", dir);
    f.read = kelpor(*port, "/RF1", dir);
    ::kill(bench.pid, SIGTERM);
    finish(bench);
    f.bench_note = first_line(dir / "bench.err");
    return f;
}

}  // namespace

void print_arduino(int number, std::span<const std::uint8_t> image,
                   const std::filesystem::path& dir) {
    std::fprintf(stderr, "the Arduino as the programmer...\n");
    const ArduinoFigures f = measure(image, dir);
    const auto bytes = static_cast<double>(image.size());
    std::printf("%d. An Arduino as the programmer: kelpor --lpt1=arduino:PTY through the stock\n",
                number);
    std::printf("   ArduinoISP sketch on the Uno bench (a simulated Uno in real time, 19200\n");
    std::printf("   baud) in front of a simulated AT89S52. Programming and verifying %zu bytes\n",
                image.size());
    std::printf("   (the erase, then a write and a read-back a byte), then reading the whole\n");
    std::printf("   flash, from start to exit, against the serial line's %.3f ms an instruction\n",
                kLineUsPerInstruction / 1000);
    std::printf("   (six bytes in); target %.1f x the line's time\n", kArduinoTarget);
    if (!f.missing.empty()) {
        std::printf("   skipped: %s\n\n", f.missing.c_str());
        return;
    }
    const double program_line = 2.0 * bytes * kLineUsPerInstruction / 1e6;
    const double read_line = 8192 * kLineUsPerInstruction / 1e6;
    std::printf("   %-22s %8s %8s %10s %9s %7s %5s\n", "operation", "wall_s", "line_s", "wall/line",
                "target_s", "verdict", "exit");
    const auto row = [](const char* what, const Timed& t, double line) {
        const double target = kArduinoTarget * line;
        std::printf("   %-22s %8.2f %8.2f %10.3f %9.2f %7s %5d\n", what, t.seconds, line,
                    t.seconds / line, target,
                    t.exit_code == 0 && t.seconds <= target ? "ok" : "OVER", t.exit_code);
    };
    row("program and verify", f.program, program_line);
    row("read 8192 bytes", f.read, read_line);
    std::printf("   (%s)\n\n", f.bench_note.c_str());
}

}  // namespace kelpor::bench
