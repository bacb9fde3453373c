// TtyPort against a real pseudo-terminal pair: the port opens the slave
// side, the test plays the modem on the master side. Every wait is a
// bounded poll, so a fault shows as a failure, never as a hung test.
#include "platform/tty_port.h"

#include <gtest/gtest.h>

#include "support/error_of.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/runtime_error.h"
#include "platform/uucp_lock.h"

namespace synclok {
namespace {

using namespace std::chrono_literals;

// --- line parameters, on a termios struct alone ---------------------------

struct FormatCase {
    LineParameters params;
    tcflag_t size;
    bool parity;
    bool odd;
    bool twoStops;
    speed_t speed;
};

const FormatCase kFormats[] = {
    {{1200, 'E', 7, 1}, CS7, true, false, false, B1200},
    {{1200, 'O', 7, 1}, CS7, true, true, false, B1200},
    {{2400, 'N', 8, 1}, CS8, false, false, false, B2400},
    {{9600, 'e', 8, 2}, CS8, true, false, true, B9600},
    {{300, 'n', 5, 1}, CS5, false, false, false, B300},
};

TEST(TtyLineParameters, SetsCharacterFormatAndSpeed) {
    for (const auto& c : kFormats) {
        SCOPED_TRACE(std::to_string(c.params.baud) + c.params.parity + std::to_string(c.params.dataBits));
        termios t{};
        // Start from a cooked, flow-controlled line, as a device may be left.
        t.c_cflag = CS8 | PARENB | PARODD | CSTOPB | CRTSCTS;
        t.c_iflag = IXON | IXOFF | IXANY | ICRNL | INPCK | ISTRIP;
        t.c_lflag = ICANON | ECHO | ISIG;
        t.c_oflag = OPOST | ONLCR;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 5;
        ASSERT_EQ(applyLineParameters(t, c.params), 0);
        EXPECT_EQ(t.c_cflag & CSIZE, c.size);
        EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parity);
        EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD | HUPCL), tcflag_t(CLOCAL | CREAD | HUPCL));
        EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INPCK | ISTRIP), 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_cc[VMIN], 1);
        EXPECT_EQ(t.c_cc[VTIME], 0);
    }
}

TEST(TtyLineParameters, RefusesWhatThePortCannotDo) {
    const LineParameters bad[] = {{1234, 'E', 7, 1}, {1200, 'X', 7, 1}, {1200, 'E', 9, 1}, {1200, 'E', 7, 3}};
    for (const auto& p : bad) {
        termios t{};
        EXPECT_EQ(applyLineParameters(t, p), EINVAL);
    }
}

// --- carrier detect mapping -----------------------------------------------

TEST(TtyCarrier, MapsModemStatusAnswers) {
    struct Case {
        int rc, err, bits;
        CarrierReading expected;
    };
    const Case cases[] = {
        {0, 0, TIOCM_CAR | TIOCM_DSR, CarrierReading::Present},
        {0, 0, TIOCM_DSR | TIOCM_CTS | TIOCM_RNG, CarrierReading::Absent},
        {0, 0, 0, CarrierReading::Absent},
        {-1, ENOTTY, TIOCM_CAR, CarrierReading::Absent},  // stale bits are not trusted
        {-1, EINVAL, 0, CarrierReading::Absent},
        {-1, EIO, TIOCM_CAR, CarrierReading::Failed},
        {-1, EBADF, 0, CarrierReading::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rc) + " " + std::to_string(c.err) + " " + std::to_string(c.bits));
        EXPECT_EQ(readCarrier(c.rc, c.err, c.bits), c.expected);
    }
}

// --- the port on a pseudo-terminal ----------------------------------------

const LineParameters kLine{1200, 'E', 7, 1};

class TtyPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(master_, 0) << "no pseudo-terminals: " << std::strerror(errno);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        slavePath_ = ptsname(master_);
    }
    void TearDown() override { closeMaster(); }

    void closeMaster() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

    void modemSends(const std::string& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // What the port sent, collected until count bytes or a second passed.
    std::string modemReceives(std::size_t count) {
        std::string got;
        auto deadline = std::chrono::steady_clock::now() + 1s;
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            char buf[256];
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }

    // Pumps as the event loop does until count bytes wait or a second passed.
    void pumpUntil(TtyPort& port, std::size_t count) {
        auto deadline = std::chrono::steady_clock::now() + 1s;
        while (port.waiting() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd p{port.fd(), POLLIN, 0};
            poll(&p, 1, 10);
            port.pump();
        }
    }

    std::string readAll(TtyPort& port) {
        std::string got;
        while (port.waiting() > 0) got.push_back(static_cast<char>(port.readByte()));
        return got;
    }

    int master_ = -1;
    std::string slavePath_;
};

using testing::errorOf;

TEST_F(TtyPortTest, OpensTheDeviceRawWithoutFlowControl) {
    TtyPort port;
    port.open(slavePath_, kLine);
    ASSERT_TRUE(port.isOpen());
    ASSERT_GE(port.fd(), 0);

    termios t{};
    ASSERT_EQ(tcgetattr(port.fd(), &t), 0);
    EXPECT_EQ(cfgetispeed(&t), B1200);
    EXPECT_EQ(cfgetospeed(&t), B1200);
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_TRUE(t.c_cflag & HUPCL);
    EXPECT_TRUE(t.c_cflag & CREAD);
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
    EXPECT_FALSE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | IXANY));
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    // The pty driver always reports eight bits without parity, whatever was
    // asked; the character format is covered by TtyLineParameters.

    // A pseudo-terminal has no modem lines: it opens, and has no carrier.
    EXPECT_FALSE(port.carrier());
}

TEST_F(TtyPortTest, CarriesBytesBothWaysUnchanged) {
    TtyPort port;
    port.open(slavePath_, kLine);
    const std::string fromModem("ATZ\r\nOK\r\n\0\x1a\x13\x11\t", 15);
    modemSends(fromModem);
    pumpUntil(port, fromModem.size());
    EXPECT_EQ(readAll(port), fromModem);

    const std::string toModem("ATDT9,5551234\r\n\0\x04\t\x1a", 20);
    port.write(toModem);
    EXPECT_EQ(modemReceives(toModem.size()), toModem);
}

// After a look that took bytes, the port may be left unwatched until the
// byte that matters could be in: spare bytes at a character time each
// from that look (8333 us at 1200 bit/s 7E1), one of them kept in hand.
TEST_F(TtyPortTest, LetsBytesGatherOnlyAfterALookThatTookSomeAndNeverPastTheByteThatMatters) {
    TtyPort port;
    port.open(slavePath_, kLine);
    port.allowGathering(10);
    EXPECT_FALSE(port.gatherForMicros()) << "nothing taken yet: the first byte ends a silence";
    modemSends("6");
    pumpUntil(port, 1);
    const auto gather = port.gatherForMicros();
    ASSERT_TRUE(gather);
    EXPECT_LE(*gather, 9 * 8333);
    EXPECT_GT(*gather, 9 * 8333 - 20'000);
    for (const int spare : {0, 1}) {
        port.allowGathering(spare);
        EXPECT_FALSE(port.gatherForMicros()) << spare;
    }
    port.allowGathering(10);
    port.pump();  // a look that found nothing: the next byte ends a silence
    EXPECT_FALSE(port.gatherForMicros());
}

TEST_F(TtyPortTest, ReceiveBufferKeepsTheOldestBytesWhenFull) {
    TtyPort port;
    port.open(slavePath_, kLine);
    const std::size_t extra = 1000;
    const std::size_t total = kReceiveBufferSize + extra;
    std::string pattern(total, '\0');
    for (std::size_t i = 0; i < total; ++i) pattern[i] = static_cast<char>('A' + i % 26);

    // The pty only queues a few kilobytes, so feed and pump in turns.
    std::size_t sent = 0;
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while ((sent < total || port.waiting() + port.overruns() < total) && std::chrono::steady_clock::now() < deadline) {
        if (sent < total) {
            ssize_t n = ::write(master_, pattern.data() + sent, std::min<std::size_t>(total - sent, 1024));
            if (n > 0) sent += static_cast<std::size_t>(n);
        }
        pollfd p{port.fd(), POLLIN, 0};
        poll(&p, 1, 1);
        port.pump();
    }
    ASSERT_EQ(sent, total);
    EXPECT_EQ(port.waiting(), kReceiveBufferSize);
    EXPECT_EQ(port.overruns(), extra);
    EXPECT_EQ(readAll(port), pattern.substr(0, kReceiveBufferSize));
}

TEST_F(TtyPortTest, APortHeldByAnotherProgramIsBusy) {
    TtyPort first;
    first.open(slavePath_, kLine);
    TtyPort second;
    auto e = errorOf([&] { second.open(slavePath_, kLine); });
    EXPECT_EQ(e.number(), kDeviceUnavailable);
    EXPECT_EQ(e.cause(), slavePath_ + ": busy, held by another program");
    EXPECT_FALSE(second.isOpen());

    // Closing releases the lock for the next program.
    first.close();
    second.open(slavePath_, kLine);
    EXPECT_TRUE(second.isOpen());
}

// A pty at 38400 8N1 without HUPCL, as a terminal program may leave it: the
// close still hangs up (B0, a pty's DTR drop, for half a second) and only
// then gives the device its own settings back, not 1200 7E1 raw.
TEST_F(TtyPortTest, CloseHangsUpThenRestoresTheDevicesOwnSettings) {
    termios before{};
    ASSERT_EQ(tcgetattr(master_, &before), 0);  // the master reads and sets the slave's
    cfsetispeed(&before, B38400);
    cfsetospeed(&before, B38400);
    before.c_cflag = (before.c_cflag & ~(CSIZE | PARENB | PARODD | CSTOPB | HUPCL)) | CS8 | CREAD;
    before.c_lflag |= ICANON | ECHO;
    before.c_iflag |= ICRNL;
    ASSERT_EQ(tcsetattr(master_, TCSANOW, &before), 0);
    ASSERT_EQ(tcgetattr(master_, &before), 0);

    TtyPort port;
    port.open(slavePath_, kLine);
    termios during{};
    ASSERT_EQ(tcgetattr(master_, &during), 0);
    ASSERT_EQ(cfgetospeed(&during), B1200);
    ASSERT_FALSE(during.c_lflag & ICANON);

    // Watches the line while the port closes: when it was at B0, and what
    // came after.
    std::atomic<bool> closed{false};
    std::vector<std::pair<std::chrono::steady_clock::time_point, speed_t>> seen;
    std::thread watcher([&] {
        while (!closed) {
            termios t{};
            if (tcgetattr(master_, &t) == 0) seen.emplace_back(std::chrono::steady_clock::now(), cfgetospeed(&t));
            std::this_thread::sleep_for(2ms);
        }
    });
    port.close();
    closed = true;
    watcher.join();

    std::optional<std::chrono::steady_clock::time_point> firstB0, lastB0;
    for (const auto& [at, speed] : seen) {
        if (speed != B0) continue;
        if (!firstB0) firstB0 = at;
        lastB0 = at;
    }
    ASSERT_TRUE(firstB0) << "the line never hung up";
    EXPECT_GE(*lastB0 - *firstB0, 450ms);

    termios after{};
    ASSERT_EQ(tcgetattr(master_, &after), 0);
    EXPECT_EQ(cfgetospeed(&after), B38400);
    EXPECT_EQ(cfgetispeed(&after), B38400);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
}

// With a lock directory the port holds the UUCP lock from open to close,
// and a live holder refuses the port before the device is touched.
TEST_F(TtyPortTest, HoldsTheUucpLockWhileOpen) {
    char tmpl[] = "/tmp/synclok-ttylock-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    char* resolved = realpath(slavePath_.c_str(), nullptr);
    ASSERT_NE(resolved, nullptr);
    const std::string lockFile = dir + "/" + uucpLockName(resolved);
    std::free(resolved);
    EXPECT_EQ(lockFile.find("LCK..pts_"), dir.size() + 1) << lockFile;

    {
        TtyPort port(2s, portLatencyRulesHere(nullptr), dir);
        port.open(slavePath_, kLine);
        EXPECT_EQ(::access(lockFile.c_str(), F_OK), 0);
        TtyPort other(2s, portLatencyRulesHere(nullptr), dir);
        auto e = errorOf([&] { other.open(slavePath_, kLine); });
        EXPECT_EQ(e.number(), kDeviceUnavailable);
        EXPECT_EQ(e.cause(), slavePath_ + ": port in use by PID " + std::to_string(::getpid()));
        EXPECT_TRUE(port.isOpen());
        EXPECT_EQ(::access(lockFile.c_str(), F_OK), 0) << "the refused port removed the holder's lock";
        port.close();
        EXPECT_NE(::access(lockFile.c_str(), F_OK), 0) << "lock left after close";
        port.open(slavePath_, kLine);
    }
    EXPECT_NE(::access(lockFile.c_str(), F_OK), 0) << "lock left after the port was destroyed";
    ::rmdir(dir.c_str());
}

TEST_F(TtyPortTest, OpeningAnOpenPortRaises55) {
    TtyPort port;
    port.open(slavePath_, kLine);
    EXPECT_EQ(errorOf([&] { port.open(slavePath_, kLine); }).number(), kFileAlreadyOpen);
    EXPECT_TRUE(port.isOpen());
}

TEST_F(TtyPortTest, HangUpBreaksThePortAfterItsLastBytes) {
    TtyPort port;
    port.open(slavePath_, kLine);
    modemSends("NO CARRIER\r");
    pumpUntil(port, 11);
    closeMaster();
    port.pump();

    EXPECT_TRUE(port.broken());
    EXPECT_EQ(port.fd(), -1) << "a hung-up descriptor would keep poll() ready";
    ASSERT_EQ(port.waiting(), 11u);
    std::string last;
    for (int i = 0; i < 11; ++i) last.push_back(static_cast<char>(port.readByte()));
    EXPECT_EQ(last, "NO CARRIER\r");

    auto e = errorOf([&] { port.waiting(); });
    EXPECT_EQ(e.number(), kDeviceIoError);
    EXPECT_NE(e.cause().find(slavePath_), std::string::npos);
    EXPECT_EQ(errorOf([&] { port.write("ATZ\r"); }).number(), kDeviceIoError);
    EXPECT_EQ(errorOf([&] { port.carrier(); }).number(), kDeviceIoError);
    EXPECT_EQ(errorOf([&] { port.readByte(); }).number(), kDeviceIoError);

    // Closing a broken port is quiet, and it can be opened again later.
    port.close();
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(port.broken());
}

// The program may write or test carrier before any pump notices the loss.
TEST_F(TtyPortTest, AVanishedDeviceIsFoundByWriteAndCarrierToo) {
    TtyPort writer;
    writer.open(slavePath_, kLine);
    closeMaster();
    auto e = errorOf([&] { writer.write("ATZ\r"); });
    EXPECT_EQ(e.number(), kDeviceIoError);
    EXPECT_EQ(e.cause(), slavePath_ + ": " + std::strerror(EIO));
    EXPECT_TRUE(writer.broken());
    writer.close();

    SetUp();
    TtyPort tester;
    tester.open(slavePath_, kLine);
    closeMaster();
    EXPECT_EQ(errorOf([&] { tester.carrier(); }).number(), kDeviceIoError);
    EXPECT_TRUE(tester.broken());
}

TEST_F(TtyPortTest, WriteToADeviceThatNeverTakesBytesTimesOut) {
    TtyPort port(100ms);
    port.open(slavePath_, kLine);
    const std::string block(1 << 20, 'x');  // far more than the pty queues
    auto start = std::chrono::steady_clock::now();
    auto e = errorOf([&] { port.write(block); });
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(e.number(), kDeviceTimeout);
    EXPECT_NE(e.cause().find(slavePath_), std::string::npos);
    EXPECT_LT(took, 1s);
    EXPECT_FALSE(port.broken());
}

TEST(TtyPortErrors, AMissingDeviceIsUnavailable) {
    TtyPort port;
    const std::string path = "/dev/synclok-no-such-port";
    auto e = errorOf([&] { port.open(path, kLine); });
    EXPECT_EQ(e.number(), kDeviceUnavailable);
    EXPECT_EQ(e.cause(), path + ": " + std::strerror(ENOENT));
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.fd(), -1);
}

TEST(TtyPortErrors, AFileThatIsNoTerminalIsUnavailableAndReleased) {
    TtyPort port;
    auto e = errorOf([&] { port.open("/dev/null", kLine); });
    EXPECT_EQ(e.number(), kDeviceUnavailable);
    EXPECT_EQ(e.cause(), "/dev/null: " + std::string(std::strerror(ENOTTY)));
    // The lock taken before the failure went with the descriptor.
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

TEST(TtyPortErrors, AClosedPortRaises52) {
    TtyPort port;
    EXPECT_EQ(errorOf([&] { port.waiting(); }).number(), kFileNotOpen);
    EXPECT_EQ(errorOf([&] { port.readByte(); }).number(), kFileNotOpen);
    EXPECT_EQ(errorOf([&] { port.write("x"); }).number(), kFileNotOpen);
    EXPECT_EQ(errorOf([&] { port.carrier(); }).number(), kFileNotOpen);
    port.pump();
    port.close();
    port.close();
    EXPECT_FALSE(port.isOpen());
}

}  // namespace
}  // namespace synclok
