// TtyPort: the modem's serial line on a Linux tty, driven without blocking.
//
// Every system call is non-blocking; the only waits are bounded polls in
// write() and close(). Carrier loss is not a hang-up here (CLOCAL), so only
// a device that really went away marks the port broken.
#include "platform/tty_port.h"

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/byte_time.h"
#include "platform/runtime_error.h"

namespace synclok {
namespace {

// How long close() lets the last bytes (the channel's Ctrl-Z) leave before
// DTR drops; at 1200 bit/s a second is 120 characters.
constexpr auto kCloseDrainLimit = std::chrono::seconds(1);
constexpr auto kDrainStep = std::chrono::milliseconds(10);
// How long DTR stays down at close: a modem takes a drop shorter than its
// guard time (S25, commonly 50 ms) as noise, and hangs up on a longer one.
constexpr auto kHangUpTime = std::chrono::milliseconds(500);

// One pump() reads at most this much, so a flooding device cannot hold the
// event loop; what is left is read on the next pass.
constexpr std::size_t kPumpLimit = 2 * kReceiveBufferSize;

struct SpeedEntry {
    int baud;
    speed_t speed;
};

constexpr SpeedEntry kSpeeds[] = {
    {300, B300},     {600, B600},     {1200, B1200},   {2400, B2400},
    {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200},
};

struct SizeEntry {
    int bits;
    tcflag_t flag;
};

constexpr SizeEntry kSizes[] = {{5, CS5}, {6, CS6}, {7, CS7}, {8, CS8}};

// The C library reports EINVAL when the driver kept its own character
// size or parity after applying everything else. A pseudo-terminal does
// that, and it has no wire for a character format to matter on; a line
// with modem lines has one, and must take the format.
// A character's bits on the wire: start, data, parity, stop.
std::int64_t characterMicros(const LineParameters& p) {
    const int bits = 1 + p.dataBits + (p.parity == 'N' || p.parity == 'n' ? 0 : 1) + p.stopBits;
    return p.baud > 0 ? 1'000'000LL * bits / p.baud : 0;
}

bool isVirtualLine(int fd) {
    int bits = 0;
    return ioctl(fd, TIOCMGET, &bits) != 0 && lacksModemLines(errno);
}

}  // namespace

int applyLineParameters(termios& t, const LineParameters& params) {
    const SpeedEntry* speed = nullptr;
    for (const auto& entry : kSpeeds)
        if (entry.baud == params.baud) speed = &entry;
    const SizeEntry* size = nullptr;
    for (const auto& entry : kSizes)
        if (entry.bits == params.dataBits) size = &entry;
    if (!speed || !size || (params.stopBits != 1 && params.stopBits != 2)) return EINVAL;

    tcflag_t parity = 0;
    switch (params.parity) {
    case 'N': case 'n': parity = 0; break;
    case 'E': case 'e': parity = PARENB; break;
    case 'O': case 'o': parity = PARENB | PARODD; break;
    default: return EINVAL;
    }

    cfmakeraw(&t);
    // A character with a parity error is passed on as received rather than
    // dropped or marked, and no software flow control eats Ctrl-S / Ctrl-Q.
    t.c_iflag &= ~(INPCK | IGNPAR | PARMRK | ISTRIP | IXON | IXOFF | IXANY);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= size->flag | parity | CLOCAL | CREAD | HUPCL;
    if (params.stopBits == 2) t.c_cflag |= CSTOPB;
    // The descriptor is non-blocking, so this never waits; with VMIN 1 an
    // idle line reads EAGAIN, which leaves a read of 0 to mean a hang-up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed->speed);
    cfsetospeed(&t, speed->speed);
    return 0;
}

bool lacksModemLines(int err) { return err == ENOTTY || err == EINVAL; }

CarrierReading readCarrier(int rc, int err, int bits) {
    if (rc == 0) return (bits & TIOCM_CAR) ? CarrierReading::Present : CarrierReading::Absent;
    return lacksModemLines(err) ? CarrierReading::Absent : CarrierReading::Failed;
}

TtyPort::TtyPort(std::chrono::milliseconds writeTimeout, PortLatencyRules latency, std::string lockDirectory,
                 std::function<void(const std::string&)> lockNotice)
    : writeTimeout_(writeTimeout), latency_(std::move(latency)) {
    if (!lockDirectory.empty()) uucpLock_.emplace(std::move(lockDirectory), std::move(lockNotice));
}

TtyPort::~TtyPort() { close(); }

void TtyPort::open(const std::string& devicePath, const LineParameters& params) {
    if (isOpen()) throw PortCore::alreadyOpen(devicePath);

    termios settings{};
    // Parameters are checked before the device is touched.
    if (int err = applyLineParameters(settings, params); err != 0) throw RuntimeError(deviceErrorNumber(err), osCause(devicePath, err));

    // The lock file comes first: opening a serial device raises its DTR,
    // which would disturb the program that has it.
    if (uucpLock_) uucpLock_->acquire(devicePath);
    int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (uucpLock_) uucpLock_->release();
        throw PortCore::openFailure(devicePath, err);
    }
    // Closing the descriptor also releases the flock, so one close undoes
    // everything done so far, once the device has its own settings back.
    bool changed = false;
    auto fail = [&](int err) {
        if (changed) tcsetattr(fd, TCSANOW, &saved_);
        ::close(fd);
        if (uucpLock_) uucpLock_->release();
        throw PortCore::openFailure(devicePath, err);
    };

    if (flock(fd, LOCK_EX | LOCK_NB) != 0) fail(errno);
    // Keeps out programs that do not use flock; root passes it anyway.
    ioctl(fd, TIOCEXCL);

    if (tcgetattr(fd, &saved_) != 0) fail(errno);
    termios current = saved_;
    applyLineParameters(current, params);
    changed = true;
    if (tcsetattr(fd, TCSANOW, &current) != 0) {
        int err = errno;
        if (err != EINVAL || !isVirtualLine(fd)) fail(err);
    }
    // Whatever the device held from before is not part of this session.
    tcflush(fd, TCIOFLUSH);

    int dtr = TIOCM_DTR;
    if (ioctl(fd, TIOCMBIS, &dtr) != 0 && !lacksModemLines(errno)) fail(errno);
    int rts = TIOCM_RTS;
    if (ioctl(fd, TIOCMBIC, &rts) != 0 && !lacksModemLines(errno)) fail(errno);

    latency_.lower(fd, devicePath);
    fd_ = fd;
    core_.open(devicePath);
    charMicros_ = characterMicros(params);
    spareBytes_ = 0;
    lastPumpTook_ = false;
}

void TtyPort::close() {
    if (fd_ < 0) return;
    if (!core_.broken()) {
        drainOutput();
        hangUp();
        tcsetattr(fd_, TCSANOW, &saved_);
        // The exclusive mode outlives the descriptor on some devices (a
        // pseudo-terminal keeps it); the next program must be able to open.
        ioctl(fd_, TIOCNXCL);
    }
    latency_.restore();
    flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
    if (uucpLock_) uucpLock_->release();
    core_.close();
}

// DTR down for the modem's guard time. A line without modem lines takes
// the speed B0 instead, which is the same hang-up in termios' words.
void TtyPort::hangUp() {
    int dtr = TIOCM_DTR;
    if (ioctl(fd_, TIOCMBIC, &dtr) != 0) {
        termios t{};
        if (tcgetattr(fd_, &t) != 0) return;
        cfsetospeed(&t, B0);
        cfsetispeed(&t, B0);
        if (tcsetattr(fd_, TCSANOW, &t) != 0) return;
    }
    std::this_thread::sleep_for(kHangUpTime);
}

// A wedged device must not hold up close, so the wait for the output queue
// to empty is bounded.
void TtyPort::drainOutput() {
    auto deadline = std::chrono::steady_clock::now() + kCloseDrainLimit;
    int queued = 0;
    while (ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kDrainStep);
}

std::size_t TtyPort::waiting() { return core_.waiting(); }

std::uint8_t TtyPort::readByte() { return core_.readByte(); }

void TtyPort::write(std::string_view bytes) {
    core_.requireWorking();
    auto deadline = std::chrono::steady_clock::now() + writeTimeout_;
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        int err = n < 0 ? errno : EAGAIN;
        if (err == EINTR) continue;
        if (err == EAGAIN || err == EWOULDBLOCK) {
            waitWritable(deadline);
            continue;
        }
        if (err == EIO) breakWith(err);
        throw core_.failure(err);
    }
}

void TtyPort::waitWritable(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw core_.stalled();
        pollfd p{fd_, POLLOUT, 0};
        int rc = poll(&p, 1, static_cast<int>(left.count()));
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) throw core_.failure(errno);
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) breakWith(0);
        if (p.revents & POLLOUT) return;
    }
}

bool TtyPort::carrier() {
    core_.requireWorking();
    int bits = 0;
    int rc = ioctl(fd_, TIOCMGET, &bits);
    int err = rc != 0 ? errno : 0;
    switch (readCarrier(rc, err, bits)) {
    case CarrierReading::Present: return true;
    case CarrierReading::Absent: return false;
    case CarrierReading::Failed: break;
    }
    if (err == EIO) breakWith(err);
    throw core_.failure(err);
}

std::optional<std::int64_t> gatherUntilMicros(std::int64_t quietMicros, int spareBytes, std::int64_t charMicros) {
    if (spareBytes < 2 || charMicros <= 0) return std::nullopt;
    return quietMicros + (spareBytes - 1) * charMicros;
}

std::optional<std::int64_t> TtyPort::gatherForMicros() const {
    // Only after a look that took bytes: the first byte after a silence
    // may be the one that matters.
    if (fd_ < 0 || core_.broken() || !lastPumpTook_) return std::nullopt;
    const auto until = gatherUntilMicros(core_.lastQuietLook(), spareBytes_, charMicros_);
    if (!until) return std::nullopt;
    const std::int64_t left = *until - hostByteTime().monotonicMicros;
    if (left <= 0) return std::nullopt;
    return left;
}

void TtyPort::pump() {
    lastPumpTook_ = false;
    if (fd_ < 0 || core_.broken()) return;
    std::uint8_t chunk[4096];
    std::size_t total = 0;
    while (total < kPumpLimit) {
        ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) core_.markBroken(errno);
            else core_.sawQuiet(hostByteTime().monotonicMicros);
            break;
        }
        if (n == 0) {
            core_.markBroken(0);
            break;
        }
        const ByteTime at = hostByteTime();
        total += static_cast<std::size_t>(n);
        core_.receive(std::string_view(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(n)), at);
        // A short read took all the device had (the port reads without
        // waiting), so it is the quiet look itself: no second read that
        // would only say so again, once a byte, at 1200 bit/s.
        if (static_cast<std::size_t>(n) < sizeof chunk) {
            core_.sawQuiet(at.monotonicMicros);
            break;
        }
    }
    // A hung-up device must end up broken even if it keeps polling readable
    // (and reading nothing), or the event loop would spin on it. Asked only
    // when the drain found nothing: a device that gave bytes is asked on
    // the next pass, after they are safely in.
    lastPumpTook_ = total > 0;
    if (total == 0 && !core_.broken()) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) core_.markBroken(0);
    }
}

// err 0: the device hung up without saying why.
void TtyPort::breakWith(int err) {
    core_.markBroken(err);
    core_.raiseBroken();
}

}  // namespace synclok
