// Flag-only handlers for the termination signals.
#include "platform/signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace synclok {
namespace {

volatile std::sig_atomic_t noted = 0;

extern "C" void noteSignal(int sig) { noted = sig; }

// SIGQUIT (Ctrl-\) is a request to stop like the others: its default
// core dump would leave the port, its lock and the terminal as they were.
constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

int resizePipe[2] = {-1, -1};
struct sigaction previousResize {};

extern "C" void noteResize(int sig) {
    const int saved = errno;
    if (previousResize.sa_handler != SIG_DFL && previousResize.sa_handler != SIG_IGN &&
        previousResize.sa_handler != nullptr)
        previousResize.sa_handler(sig);
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(resizePipe[1], &byte, 1);
    errno = saved;
}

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

int resizeNotifierFd() {
    if (resizePipe[0] >= 0) return resizePipe[0];
    if (::pipe2(resizePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        resizePipe[0] = resizePipe[1] = -1;
        return -1;
    }
    struct sigaction action {};
    action.sa_handler = noteResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, &previousResize);
    return resizePipe[0];
}

void drainResizeNotifier() {
    char buffer[64];
    if (resizePipe[0] >= 0)
        while (::read(resizePipe[0], buffer, sizeof buffer) > 0) {
        }
}

}  // namespace synclok
