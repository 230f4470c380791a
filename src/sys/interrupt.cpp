#include "sys/interrupt.h"

#include <signal.h>

#include <atomic>

#include "sys/report.h"

namespace kelpor::sys {
namespace {

std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handlers store into it");

struct Handled {
    int number;
    const char* name;
};

constexpr Handled kSignals[] = {
    {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};

// The first signal decides the exit code.
void note_signal(int signal_number) {
    int none = 0;
    g_signal.compare_exchange_strong(none, signal_number);
}

bool interrupted() { return pending_interrupt() != 0; }

void ignore(int signal_number) {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
}

}  // namespace

void install_interrupt_handlers() {
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked open or write returns with EINTR
    for (const Handled& s : kSignals) ::sigaction(s.number, &action, nullptr);
    ignore(SIGPIPE);
    ignore(SIGXFSZ);
    sys::set_report_give_up(interrupted);
}

int pending_interrupt() { return g_signal.load(); }

const char* signal_name(int signal_number) {
    for (const Handled& s : kSignals)
        if (s.number == signal_number) return s.name;
    return "a signal";
}

}  // namespace kelpor::sys
