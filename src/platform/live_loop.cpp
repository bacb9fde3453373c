// One pass of the live event loop.
#include "platform/live_loop.h"

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <poll.h>

#include "platform/signals.h"

namespace synclok {
namespace {

constexpr short kTrouble = POLLHUP | POLLERR | POLLNVAL;

}  // namespace

LiveLoop::LiveLoop(CursesConsole& console, SerialPort& serial, const WorldTime& world)
    : console_(console), serial_(serial), world_(world), resizeFd_(resizeNotifierFd()) {
    // A resize between the console's start and this point came before the
    // notifier existed.
    console_.noteResize();
}

int LiveLoop::waitMs(int limitMs) const {
    const auto next = serial_.nextEvent();
    if (!next) return limitMs;
    const std::int64_t due = *next - world_.nowMicros();
    if (due <= 0) return 0;
    // Rounded up: waking a little late for an event is fine, waking early
    // would only cost an extra pass.
    const std::int64_t ms = (due + 999) / 1000;
    return ms < limitMs ? static_cast<int>(ms) : limitMs;
}

void LiveLoop::idleFor(std::int64_t maxMicros) {
    const int limitMs = static_cast<int>(std::clamp<std::int64_t>((maxMicros + 999) / 1000, 0, 1000));
    pollfd fds[3]{};
    int count = 0;
    int keyboard = -1;
    int serial = -1;
    int resize = -1;

    if (const int fd = console_.inputFd(); fd >= 0) {
        keyboard = count;
        fds[count++] = {fd, POLLIN, 0};
    }
    int waitLimitMs = waitMs(limitMs);
    if (const int fd = serial_.fd(); fd >= 0) {
        if (serialHung_) {
            pollfd probe{fd, POLLIN, 0};
            serialHung_ = ::poll(&probe, 1, 0) > 0 && (probe.revents & kTrouble);
        }
        // Keys still end a pass that lets the line's bytes gather.
        const int gatherMs = serialHung_ ? 0 : gatheringMs(serial_, waitLimitMs);
        if (gatherMs > 0) waitLimitMs = gatherMs;
        else if (!serialHung_) {
            serial = count;
            fds[count++] = {fd, POLLIN, 0};
        }
    } else {
        serialHung_ = false;
    }

    if (resizeFd_ >= 0) {
        resize = count;
        fds[count++] = {resizeFd_, POLLIN, 0};
    }

    // What the program drew since the last pass goes out before the wait:
    // a pass may wait up to a second, and a change must not wait with it.
    console_.render();
    const int ready = ::poll(fds, static_cast<nfds_t>(count), waitLimitMs);
    const bool interrupted = ready < 0 && errno == EINTR;

    if (serial >= 0 && (fds[serial].revents & kTrouble)) serialHung_ = true;
    // A signal (a resize among them) is only seen by curses when it reads.
    // A resize that came while no pass was waiting shows on the notifier;
    // curses only takes it in when it reads.
    const bool resized = resize >= 0 && (fds[resize].revents & POLLIN);
    if (resized) {
        drainResizeNotifier();
        console_.noteResize();
    }
    if (keyboard >= 0 && ((fds[keyboard].revents & POLLIN) || interrupted || resized)) console_.readKeys();
    // Pumped on every pass, a quiet one too: the read that finds nothing
    // is the look the port keeps as the moment its next byte came after
    // (waits are long now, so that read is rare). A device without a
    // descriptor (the simulator, a port left out while hung up) has
    // nothing else to wake it.
    serial_.pump();

    if (const int sig = pendingSignal(); sig != 0) throw Terminated{sig};
    // A terminal that hung up stays readable for ever; carrying on would spin.
    if (keyboard >= 0 && (fds[keyboard].revents & kTrouble)) throw Terminated{SIGHUP};
}

}  // namespace synclok
