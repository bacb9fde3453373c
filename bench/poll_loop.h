// The reference for what a wait costs: a process that does nothing but
// poll() its pty with a 10 ms time-out, as the program's event loop does
// while it waits. Any loop that wakes 100 times a second pays this before
// doing any work, so a wait's CPU is shown against it, run alongside the
// wait so both see the same machine.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cstdint>

#include "pty_child.h"

namespace synclok::bench {

class PollLoop {
public:
    PollLoop()
        : child_(25, 80, [] {
              for (;;) {
                  pollfd p{STDIN_FILENO, POLLIN, 0};
                  // The benchmark went away: its end of the pty hung up.
                  if (::poll(&p, 1, 10) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return 0;
              }
          }) {}

    bool started() const { return child_.started(); }
    // Its CPU time so far, in nanoseconds; -1 when it cannot be read.
    std::int64_t cpuNanos() const { return bench::cpuNanos(child_.pid()); }

private:
    PtyChild child_;
};

// Measures the poll loop's CPU over a window, as a share of one core.
class PollLoopWindow {
public:
    explicit PollLoopWindow(const PollLoop& loop) : loop_(loop), start_(Clock::now()), before_(loop.cpuNanos()) {}
    // Percent of one core since the window opened; negative when unreadable.
    double percent() const {
        const std::int64_t after = loop_.cpuNanos();
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        if (before_ < 0 || after < 0 || seconds <= 0) return -1;
        return 100.0 * static_cast<double>(after - before_) / 1e9 / seconds;
    }

private:
    const PollLoop& loop_;
    Clock::time_point start_;
    std::int64_t before_;
};

}  // namespace synclok::bench
