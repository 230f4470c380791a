// A full disk for the writes of one test: while it lives, no file may grow beyond a given size
// (RLIMIT_FSIZE), and a write past it fails with EFBIG instead of raising SIGXFSZ, which is
// ignored meanwhile. Both are put back as they were when it goes. In process only: a real
// executable gets its limit through ChildSetup (process.h), SIGXFSZ at its default, so that
// the executable's own handling of the signal is what is tested.
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace kelpor::test {

class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) return;
        saved_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved_;
        small.rlim_cur = bytes;
        in_force_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
        restore_ = true;
    }
    ~FileSizeLimit() {
        if (!restore_) return;
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, saved_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // Whether the limit was set; a test asserts it before it writes.
    bool in_force() const { return in_force_; }

  private:
    rlimit saved_{};
    decltype(SIG_DFL) saved_handler_ = SIG_DFL;
    bool in_force_ = false;
    bool restore_ = false;
};

}  // namespace kelpor::test
