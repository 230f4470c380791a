// An event wait the run has asked the platform for, cancelled when the run ends inside it (an
// exception, a signal's exit), so that nothing sets timer_flag once the record has ended.
#pragma once

#include "run/run_state.h"

namespace kelpor::link {

class PendingEventWait {
  public:
    explicit PendingEventWait(Run& run) : run_(run) {}
    ~PendingEventWait() {
        if (pending_) run_.platform.cancel_event_wait();
    }
    PendingEventWait(const PendingEventWait&) = delete;
    PendingEventWait& operator=(const PendingEventWait&) = delete;

    void ended() { pending_ = false; }

  private:
    Run& run_;
    bool pending_ = true;
};

}  // namespace kelpor::link
