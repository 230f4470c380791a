// Runs a real executable and collects what it printed and how it ended.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpor::test {

struct ProcessResult {
    int exit_code = -1;  // 128 + the signal for a process ended by one
    std::string out;
    std::string err;
    // The lines of standard error that tell of a calibration a busy machine disturbed: they
    // come with the machine's load, not with the run, so they are kept out of `err`.
    std::string busy_notes;
};

// Moves the lines of `result.err` that tell of a disturbed calibration to `busy_notes`.
void set_busy_notes_apart(ProcessResult& result);

// Where the program `name` is on PATH, for run_process, which takes a path and looks nothing
// up; empty when no directory of PATH holds it.
std::string program_on_path(std::string_view name);

// The words of a command, split at blanks as a shell would split it without quotes:
// "/PF1 IMG.BIN" gives {"/PF1", "IMG.BIN"}.
std::vector<std::string> words_of(std::string_view command);

// What a child gets besides its program and arguments.
struct ChildSetup {
    std::string cwd{};                     // empty: the current directory
    std::vector<std::string> extra_env{};  // "NAME=value" entries added to the environment
    // RLIMIT_FSIZE in bytes, with SIGXFSZ at its default action (whatever the test had).
    std::optional<rlim_t> file_size_limit{};
    // The child's standard error instead of a pipe to the test; not collected then.
    int stderr_fd = -1;
    // A simulated chip of the run may report SCK phases shorter than its part's minimum; else
    // such a report on the standard error collected is a failure of the test.
    bool short_phases_expected = false;
};

// Runs `program` with `args` and waits for it. A run whose simulated chip reports SCK phases
// too short for it fails the test, unless its setup expects them.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ChildSetup& setup);
// The same in `cwd` (empty: the current directory), with `extra_env` added.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd = "",
                          const std::vector<std::string>& extra_env = {});

// The same, started in the background so that a test can act while it runs. A process that is
// not waited for is killed and reaped when this goes away.
class StartedProcess {
  public:
    StartedProcess(const std::string& program, const std::vector<std::string>& args,
                   const ChildSetup& setup);
    StartedProcess(const std::string& program, const std::vector<std::string>& args,
                   const std::string& cwd = "", const std::vector<std::string>& extra_env = {});
    ~StartedProcess();
    StartedProcess(const StartedProcess&) = delete;
    StartedProcess& operator=(const StartedProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Reads standard output until it holds `text`; false when the output ended first.
    bool wait_for_output(std::string_view text);
    // Reads standard output until it holds a whole line that begins with `prefix`; the rest of
    // that line, or nullopt when the output ended first.
    std::optional<std::string> wait_for_line(std::string_view prefix);
    // Waits until the process has a handler for `handled` and sleeps in the system call `call`
    // (a SYS_... number), with `first` as its first argument when that is given: the state a
    // test acts on, read from /proc. false when the process ended first, or is not there after
    // a minute.
    bool wait_until_blocked(int handled, long call, std::optional<long> first = std::nullopt);
    // Whether the process has ended within `limit` (a deadline for a hang, not a measure); it
    // is still there for wait().
    bool ended_within(std::chrono::milliseconds limit);
    // Closes the read end of standard output, as a reader that has had enough does (head).
    void close_output();
    // The rest of the output and how the process ended.
    ProcessResult wait();

  private:
    bool read_more();  // one read of standard output; false at its end

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    bool short_phases_expected_ = false;
    std::string program_;
    std::string out_;
};

}  // namespace kelpor::test
