// Flag-only handlers for the termination signals.
#include "platform/signals.h"

#include <csignal>

namespace synclok {
namespace {

volatile std::sig_atomic_t noted = 0;

extern "C" void noteSignal(int sig) { noted = sig; }

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void installTerminationHandlers() {
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : kTerminationSignals) sigaddset(&action.sa_mask, sig);
    action.sa_flags = 0;
    for (int sig : kTerminationSignals) sigaction(sig, &action, nullptr);

    // A vanished reader must show up as a write error, not end the program.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

int pendingSignal() { return noted; }

void clearPendingSignal() { noted = 0; }

}  // namespace synclok
