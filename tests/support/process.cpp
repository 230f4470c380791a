#include "process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "sim/chip.h"

extern char** environ;

namespace kelpor::test {
namespace {

struct Spawned {
    pid_t pid;
    int out_fd;
    int err_fd;
};

constexpr auto kPollStep = std::chrono::milliseconds(5);
constexpr auto kBlockDeadline = std::chrono::minutes(1);

Spawned spawn(const std::string& program, const std::vector<std::string>& args,
              const ChildSetup& setup) {
    const bool own_stderr = setup.stderr_fd >= 0;
    int out_pipe[2], err_pipe[2] = {-1, -1};
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || (!own_stderr && ::pipe2(err_pipe, O_CLOEXEC) != 0))
        throw std::runtime_error("pipe");
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        ::dup2(out_pipe[1], 1);
        ::dup2(own_stderr ? setup.stderr_fd : err_pipe[1], 2);
        if (!setup.cwd.empty() && ::chdir(setup.cwd.c_str()) != 0) ::_exit(126);
        for (const std::string& e : setup.extra_env) ::putenv(const_cast<char*>(e.c_str()));
        if (setup.file_size_limit) {
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = *setup.file_size_limit;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
            ::signal(SIGXFSZ, SIG_DFL);
        }
        // Only the standard streams, as from a shell: a descriptor the test process holds
        // would make a case's /proc/self/fd/N name another file than the one the case means.
        ::close_range(3, ~0U, 0);
        ::execve(program.c_str(), argv.data(), environ);
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    if (!own_stderr) ::close(err_pipe[1]);
    return {pid, out_pipe[0], err_pipe[0]};
}

std::string proc_file(pid_t pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether the process still runs (or sleeps): not a zombie, not gone.
bool alive(pid_t pid) {
    const std::string stat = proc_file(pid, "stat");
    const std::size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z' &&
           stat[paren + 2] != 'X';
}

bool handles(pid_t pid, int signal_number) {
    std::istringstream status(proc_file(pid, "status"));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigCgt:"))
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal_number - 1) & 1) != 0;
    return false;
}

// /proc/PID/syscall: "NUMBER ARG1 ..." while blocked in a call, "running" or "-1 ..." else.
bool blocked_in(pid_t pid, long call, std::optional<long> first) {
    std::istringstream line(proc_file(pid, "syscall"));
    long number = -1;
    std::string argument;
    if (!(line >> number >> argument) || number != call) return false;
    return !first || std::stoull(argument, nullptr, 16) == static_cast<unsigned long long>(*first);
}

void set_busy_notes_apart(ProcessResult& result) {
    constexpr std::string_view kBusyNote = "kelpor: calibration: ";
    std::string rest;
    for (std::size_t at = 0; at < result.err.size();) {
        const std::size_t end = std::min(result.err.find('\n', at), result.err.size() - 1) + 1;
        const std::string_view line = std::string_view(result.err).substr(at, end - at);
        (line.starts_with(kBusyNote) ? result.busy_notes : rest).append(line);
        at = end;
    }
    result.err = std::move(rest);
}

// The report of a simulated chip that saw SCK phases shorter than its part's minimum: a test
// failure, where the run was not meant to make them.
void check_phases(const std::string& program, const ProcessResult& result, bool expected) {
    if (expected) return;
    for (std::size_t at = 0; at < result.err.size();) {
        const std::size_t end = std::min(result.err.find('\n', at), result.err.size() - 1) + 1;
        const std::string_view line = std::string_view(result.err).substr(at, end - at);
        if (line.find(sim::kShortPhases) != std::string_view::npos)
            ADD_FAILURE() << program << ": " << line;
        at = end;
    }
}

void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open_fds = (out_fd >= 0 ? 1 : 0) + (err_fd >= 0 ? 1 : 0);
    char buffer[4096];
    while (open_fds > 0) {
        if (::poll(fds, 2, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
}

int reap(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

std::string program_on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string candidate; std::getline(dirs, candidate, ':');) {
        candidate.append("/").append(name);
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

std::vector<std::string> words_of(std::string_view command) {
    std::vector<std::string> words;
    for (std::size_t at = command.find_first_not_of(" \t"); at != std::string_view::npos;) {
        const std::size_t end = std::min(command.find_first_of(" \t", at), command.size());
        words.emplace_back(command.substr(at, end - at));
        at = command.find_first_not_of(" \t", end);
    }
    return words;
}

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ChildSetup& setup) {
    const Spawned child = spawn(program, args, setup);
    ProcessResult result;
    drain(child.out_fd, child.err_fd, result.out, result.err);
    set_busy_notes_apart(result);
    result.exit_code = reap(child.pid);
    check_phases(program, result, setup.short_phases_expected);
    return result;
}

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd, const std::vector<std::string>& extra_env) {
    return run_process(program, args, ChildSetup{.cwd = cwd, .extra_env = extra_env});
}

StartedProcess::StartedProcess(const std::string& program, const std::vector<std::string>& args,
                               const ChildSetup& setup) {
    const Spawned child = spawn(program, args, setup);
    pid_ = child.pid;
    out_fd_ = child.out_fd;
    err_fd_ = child.err_fd;
    short_phases_expected_ = setup.short_phases_expected;
    program_ = program;
}

StartedProcess::StartedProcess(const std::string& program, const std::vector<std::string>& args,
                               const std::string& cwd, const std::vector<std::string>& extra_env)
    : StartedProcess(program, args, ChildSetup{.cwd = cwd, .extra_env = extra_env}) {}

StartedProcess::~StartedProcess() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGKILL);
    wait();
}

// Standard error is not read meanwhile: a test's process writes far less than a pipe holds.
bool StartedProcess::read_more() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(out_fd_, buffer, sizeof buffer);
        if (n > 0) {
            out_.append(buffer, static_cast<std::size_t>(n));
            return true;
        }
        if (n == 0 || errno != EINTR) return false;
    }
}

bool StartedProcess::wait_for_output(std::string_view text) {
    while (out_.find(text) == std::string::npos)
        if (!read_more()) return false;
    return true;
}

std::optional<std::string> StartedProcess::wait_for_line(std::string_view prefix) {
    for (std::size_t line = 0;;) {
        const std::size_t end = out_.find('\n', line);
        if (end == std::string::npos) {
            if (!read_more()) return std::nullopt;
            continue;
        }
        if (std::string_view(out_).substr(line, end - line).starts_with(prefix))
            return out_.substr(line + prefix.size(), end - line - prefix.size());
        line = end + 1;
    }
}

bool StartedProcess::wait_until_blocked(int handled, long call, std::optional<long> first) {
    const auto deadline = std::chrono::steady_clock::now() + kBlockDeadline;
    int seen = 0;  // looks in a row that found it so: one could be a call passing through
    while (alive(pid_)) {
        seen = handles(pid_, handled) && blocked_in(pid_, call, first) ? seen + 1 : 0;
        if (seen == 2) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(kPollStep);
    }
    return false;
}

bool StartedProcess::ended_within(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid_)
            return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(kPollStep);
    }
}

void StartedProcess::close_output() {
    ::close(out_fd_);
    out_fd_ = -1;
}

ProcessResult StartedProcess::wait() {
    ProcessResult result;
    result.out = std::move(out_);
    drain(out_fd_, err_fd_, result.out, result.err);
    set_busy_notes_apart(result);
    result.exit_code = reap(pid_);
    pid_ = -1;
    check_phases(program_, result, short_phases_expected_);
    return result;
}

}  // namespace kelpor::test
