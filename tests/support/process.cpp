#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace kelpor::test {
namespace {

struct Spawned {
    pid_t pid;
    int out_fd;
    int err_fd;
};

Spawned spawn(const std::string& program, const std::vector<std::string>& args,
              const std::string& cwd, const std::vector<std::string>& extra_env) {
    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        for (const std::string& e : extra_env) ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execve(program.c_str(), argv.data(), environ);
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    return {pid, out_pipe[0], err_pipe[0]};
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
                          const std::string& cwd, const std::vector<std::string>& extra_env) {
    const Spawned child = spawn(program, args, cwd, extra_env);
    ProcessResult result;
    drain(child.out_fd, child.err_fd, result.out, result.err);
    set_busy_notes_apart(result);
    result.exit_code = reap(child.pid);
    return result;
}

StartedProcess::StartedProcess(const std::string& program, const std::vector<std::string>& args,
                               const std::string& cwd, const std::vector<std::string>& extra_env) {
    const Spawned child = spawn(program, args, cwd, extra_env);
    pid_ = child.pid;
    out_fd_ = child.out_fd;
    err_fd_ = child.err_fd;
}

StartedProcess::~StartedProcess() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGKILL);
    wait();
}

// Standard error is not read meanwhile: a test's process writes far less than a pipe holds.
bool StartedProcess::wait_for_output(std::string_view text) {
    char buffer[4096];
    while (out_.find(text) == std::string::npos) {
        const ssize_t n = ::read(out_fd_, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR)) return false;
        if (n > 0) out_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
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
    return result;
}

}  // namespace kelpor::test
