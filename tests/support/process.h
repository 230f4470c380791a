// Runs a real executable and collects what it printed and how it ended.
#pragma once

#include <sys/types.h>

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

// The words of a command, split at blanks as a shell would split it without quotes:
// "/PF1 IMG.BIN" gives {"/PF1", "IMG.BIN"}.
std::vector<std::string> words_of(std::string_view command);

// Runs `program` with `args` in `cwd` (empty: the current directory) and waits for it.
// `extra_env` entries ("NAME=value") are added to the environment.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd = "",
                          const std::vector<std::string>& extra_env = {});

// The same, started in the background so that a test can act while it runs. A process that is
// not waited for is killed and reaped when this goes away.
class StartedProcess {
  public:
    StartedProcess(const std::string& program, const std::vector<std::string>& args,
                   const std::string& cwd = "", const std::vector<std::string>& extra_env = {});
    ~StartedProcess();
    StartedProcess(const StartedProcess&) = delete;
    StartedProcess& operator=(const StartedProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Reads standard output until it holds `text`; false when the output ended first.
    bool wait_for_output(std::string_view text);
    // Closes the read end of standard output, as a reader that has had enough does (head).
    void close_output();
    // The rest of the output and how the process ended.
    ProcessResult wait();

  private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::string out_;
};

}  // namespace kelpor::test
