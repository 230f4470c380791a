#include "host/interrupt.h"

#include <signal.h>

#include <csignal>

namespace kelpor::host {
namespace {

volatile std::sig_atomic_t g_signal = 0;

struct Handled {
    int number;
    const char* name;
};

constexpr Handled kSignals[] = {
    {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};

// The first signal decides the exit code.
void note_signal(int signal_number) {
    if (g_signal == 0) g_signal = signal_number;
}

}  // namespace

void install_interrupt_handlers() {
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked open or write returns with EINTR
    for (const Handled& s : kSignals) ::sigaction(s.number, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

int pending_interrupt() { return g_signal; }

const char* signal_name(int signal_number) {
    for (const Handled& s : kSignals)
        if (s.number == signal_number) return s.name;
    return "a signal";
}

}  // namespace kelpor::host
