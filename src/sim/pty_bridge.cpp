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
#include <termios.h>
#include <unistd.h>

#include "platform/runtime_error.h"

namespace synclok {
namespace {

// The speeds a termios can name that a modem port may run at.
struct Speed {
    speed_t code;
    int baud;
};
constexpr Speed kSpeeds[] = {
    {B300, 300},     {B600, 600},     {B1200, 1200},   {B2400, 2400},     {B4800, 4800},
    {B9600, 9600},   {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200},
};
// A pass replays at most this many moments, so a flood cannot hold it.
constexpr int kMomentsPerPass = 100'000;

std::int64_t nanos(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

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
    : master_(masterFd), slavePath_(std::move(slavePath)), world_(world), pinned_(world), modem_(pinned_) {
    modem_.onMark([this](const ArrivedMark& mark) { marks_.push_back(mark); });
}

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
        modem_.setPortLine(modem_.portSpeed(), std::nullopt);
    }
    if (present_) followSpeed();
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
            // The program sets its speed before it writes: the bytes it
            // sends, and the answers to them, go at that speed.
            followSpeed();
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

void PtyBridge::followSpeed() {
    termios t{};
    if (::tcgetattr(master_, &t) != 0) return;
    const speed_t code = cfgetospeed(&t);
    for (const Speed& s : kSpeeds)
        if (s.code == code && s.baud != modem_.portSpeed()) modem_.setPortLine(s.baud, std::nullopt);
}

void PtyBridge::emit(std::uint8_t byte, std::int64_t due) {
    WrittenByte written;
    written.byte = byte;
    written.dueMicros = due;
    // Marks the modem took and that never reached the master (lost with
    // the port closed) are forgotten.
    while (!marks_.empty() && marks_.front().arrivedAt < due) marks_.pop_front();
    if (!marks_.empty() && marks_.front().arrivedAt == due && marks_.front().byte == byte) {
        written.onTimeSecond = marks_.front().second;
        written.markSentMicros = marks_.front().sentAt;
        marks_.pop_front();
    }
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
