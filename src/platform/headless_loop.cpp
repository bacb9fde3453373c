// One pass of the loop without a terminal.
#include "platform/headless_loop.h"

#include <algorithm>

#include <poll.h>

#include "platform/signals.h"

namespace synclok {

void HeadlessLoop::idleFor(std::int64_t maxMicros) {
    constexpr short kTrouble = POLLHUP | POLLERR | POLLNVAL;
    std::int64_t waitMicros = std::clamp<std::int64_t>(maxMicros, 0, 1'000'000);
    if (const auto next = serial_.nextEvent()) waitMicros = std::clamp<std::int64_t>(*next - world_.nowMicros(), 0, waitMicros);
    int waitMs = static_cast<int>((waitMicros + 999) / 1000);
    pollfd fd{serial_.fd(), POLLIN, 0};
    if (fd.fd >= 0 && serialHung_) {
        pollfd probe{fd.fd, POLLIN, 0};
        serialHung_ = ::poll(&probe, 1, 0) > 0 && (probe.revents & kTrouble);
    }
    bool watched = fd.fd >= 0 && !serialHung_;
    if (const int gatherMs = gatheringMs(serial_, waitMs); watched && gatherMs > 0) {
        watched = false;
        waitMs = gatherMs;
    }
    ::poll(watched ? &fd : nullptr, watched ? 1 : 0, waitMs);
    if (watched && (fd.revents & kTrouble)) serialHung_ = true;
    // As live: a quiet pass's read is the port's last look before its next byte.
    serial_.pump();
    if (const int sig = pendingSignal(); sig != 0) throw Terminated{sig};
}

}  // namespace synclok
