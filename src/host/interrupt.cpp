#include "host/interrupt.h"

#include <signal.h>

#include <csignal>

namespace kelpor::host {
namespace {

volatile std::sig_atomic_t g_signal = 0;

// The first signal decides the exit code.
void note_signal(int signal_number) {
    if (g_signal == 0) g_signal = signal_number;
}

}  // namespace

void install_interrupt_handlers() {
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    // Restarted calls: an interrupted read or open must not look like a failed one.
    action.sa_flags = SA_RESTART;
    constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    for (int signal_number : kSignals) ::sigaction(signal_number, &action, nullptr);
}

int pending_interrupt() { return g_signal; }

}  // namespace kelpor::host
