// The pty bridge: a pass waits in ppoll() for the program or the modem's
// next moment, replays every moment that has come, and takes in what the
// program wrote.
//
// Moments are replayed in time order with the modem's clock pinned to each,
// so a byte's due time is exact however late the pass runs; only the write
// to the master happens at the real moment, and that moment is what the
// observer gets to measure against.
#include "sim/pty_bridge.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/runtime_error.h"

namespace synclok {
namespace {

constexpr std::uint8_t kCarriageReturn = '\r';
// The on-time line is "*" CR LF with the "*" leaving at the mark, so its
// CR arrives two character times after the mark.
constexpr std::int64_t kOnTimeCrAfterMark = 2 * kCharMicros;
// A pass replays at most this many moments, so a flood cannot hold it.
constexpr int kMomentsPerPass = 100'000;

std::int64_t nanos(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

PseudoTerminal openPseudoTerminal() {
    const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) fail("posix_openpt");
    auto closeAndFail = [fd](const char* what) {
        const int err = errno;
        ::close(fd);
        errno = err;
        fail(what);
    };
    if (grantpt(fd) != 0) closeAndFail("grantpt");
    if (unlockpt(fd) != 0) closeAndFail("unlockpt");
    char name[128];
    if (ptsname_r(fd, name, sizeof name) != 0) closeAndFail("ptsname");
    // A slave that was never opened does not read as hung up on the master;
    // one open and close puts the pair in the state "nobody there".
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) closeAndFail(name);
    ::close(slave);
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) closeAndFail("fcntl");
    return PseudoTerminal{fd, name};
}

PtyBridge::PtyBridge(int masterFd, std::string slavePath, const WorldTime& world)
    : master_(masterFd), slavePath_(std::move(slavePath)), world_(world), pinned_(world), modem_(pinned_) {}

PtyBridge::~PtyBridge() {
    if (master_ >= 0) ::close(master_);
}

// Until the slave is first opened, and after its last close, the master
// polls POLLHUP.
bool PtyBridge::slaveHungUp() const {
    pollfd p{master_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP);
}

void PtyBridge::step(std::int64_t maxWaitMicros, const sigset_t* waitMask) {
    std::int64_t wait = std::max<std::int64_t>(maxWaitMicros, 0);
    if (const auto next = modem_.nextEvent()) wait = std::clamp<std::int64_t>(*next - world_.nowMicros(), 0, wait);
    if (!present_) wait = std::min(wait, kOpenProbeMicros);
    const timespec timeout{static_cast<time_t>(wait / kMicros), static_cast<long>(wait % kMicros) * 1000};
    // A hung-up master is always ready; while nobody is there the pass only
    // sleeps and probes.
    pollfd p{master_, POLLIN, 0};
    ::ppoll(present_ ? &p : nullptr, present_ ? 1 : 0, &timeout, waitMask);

    const bool hungUp = slaveHungUp();
    runDue(world_.nowMicros());
    if (!present_ && !hungUp) {
        present_ = true;
        pinned_.pin(world_.nowMicros());
        modem_.open(slavePath_, LineParameters{});
    }
    if (present_) {
        readProgram();
        if (hungUp) hangUp();
    }
    runDue(world_.nowMicros());
}

void PtyBridge::runDue(std::int64_t upTo) {
    for (int moment = 0; moment < kMomentsPerPass; ++moment) {
        const auto next = modem_.nextEvent();
        const std::int64_t at = next && *next <= upTo ? *next : upTo;
        pinned_.pin(at);
        modem_.pump();
        noteCallState();
        if (modem_.isOpen())
            while (modem_.waiting() > 0) emit(modem_.readByte(), at);
        if (at == upTo) return;
    }
}

void PtyBridge::readProgram() {
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(master_, chunk, sizeof chunk);
        if (n > 0) {
            pinned_.pin(world_.nowMicros());
            // A byte that reaches a port the modem has already given up
            // on is lost, as on a line that has gone dead.
            try {
                modem_.write(std::string_view(chunk, static_cast<std::size_t>(n)));
            } catch (const RuntimeError&) {
            }
            noteCallState();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN: all read. EIO or end of file: the slave side closed.
        if (n == 0 || errno != EAGAIN) hangUp();
        return;
    }
}

void PtyBridge::emit(std::uint8_t byte, std::int64_t due) {
    WrittenByte written;
    written.byte = byte;
    written.dueMicros = due;
    written.onTimeSecond = onTimeSecond(byte, due);
    for (;;) {
        const ssize_t n = ::write(master_, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) {
            // The program is not reading and the slave's buffer is full:
            // the byte is lost, like an overrun on a real line.
            ++dropped_;
            return;
        }
        break;
    }
    written.realtimeNs = nanos(CLOCK_REALTIME);
    written.monotonicNs = nanos(CLOCK_MONOTONIC);
    if (observer_) observer_(written);
}

std::optional<std::int64_t> PtyBridge::onTimeSecond(std::uint8_t byte, std::int64_t due) const {
    if (byte != kCarriageReturn || !dynamic_cast<const TimeService*>(modem_.service())) return std::nullopt;
    // Every other CR of the time number arrives off this grid.
    const auto& knobs = modem_.faults.time;
    const std::int64_t mark = due - kOnTimeCrAfterMark - knobs.onTimeOffsetMicros + knobs.trueTimeOffsetMicros;
    if (mark - floorDiv(mark, kMicros) * kMicros != 0) return std::nullopt;
    return mark / kMicros;
}

void PtyBridge::hangUp() {
    if (!present_) return;
    present_ = false;
    pinned_.pin(world_.nowMicros());
    modem_.close();
    noteCallState();
    // What the program wrote last is gone with it.
    char chunk[4096];
    while (::read(master_, chunk, sizeof chunk) > 0) {
    }
}

void PtyBridge::noteCallState() {
    const bool online = modem_.service() != nullptr;
    if (online_ && !online) ++calls_;
    online_ = online;
}

}  // namespace synclok
