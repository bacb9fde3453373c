// The serial-port contract, run against every port the program can meet:
// TtyPort on a pseudo-terminal, the built-in modem on fake time, and the
// tests' script port. Each case drives the far end through a small rig and
// checks what the program would see: bytes in order, the buffer's bound and
// its overruns, the errors of a closed or empty port, a vanished device
// with its number and words, and each byte's stamp on the clocks the
// program reads. A case that passes on one and fails on another
// is the simulator drifting from the real line.
#include "platform/port_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/monotonic_clock.h"
#include "platform/runtime_error.h"
#include "platform/time_source.h"
#include "platform/tty_port.h"
#include "sim/sim_modem.h"
#include "support/byte_time_print.h"
#include "support/error_of.h"
#include "support/script_port.h"

namespace synclok {
namespace {

using namespace std::chrono_literals;
using testing::errorOf;

// One port on its own device, and the far end of its line.
class PortRig {
public:
    virtual ~PortRig() = default;
    virtual SerialPort& port() = 0;
    // The path an open names, which every cause carries.
    virtual std::string device() const = 0;
    // The far end starts sending these bytes.
    virtual void send(const std::string& bytes) = 0;
    // Lets everything sent reach the port, pumping as the event loop does.
    virtual void settle() = 0;
    // The device goes away under the open port.
    virtual void vanish() = 0;
    virtual std::size_t overruns() const = 0;
    // The clocks a byte taken now would be stamped with: the host's real
    // time and the program's MonotonicClock on this platform.
    virtual ByteTime clocksNow() const = 0;

    void open() { port().open(device(), LineParameters{}); }
    std::string readAll() {
        std::string got;
        while (port().waiting() > 0) got.push_back(static_cast<char>(port().readByte()));
        return got;
    }
    // Reads count bytes without asking for more: a broken port raises once
    // it is drained.
    std::string read(std::size_t count) {
        std::string got;
        while (got.size() < count) got.push_back(static_cast<char>(port().readByte()));
        return got;
    }
};

// The modem is played on the master side of a pseudo-terminal.
class TtyRig : public PortRig {
public:
    TtyRig() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            ADD_FAILURE() << "no pseudo-terminals: " << std::strerror(errno);
            return;
        }
        path_ = ptsname(master_);
    }
    ~TtyRig() override {
        port_.close();
        if (master_ >= 0) ::close(master_);
    }
    SerialPort& port() override { return port_; }
    std::string device() const override { return path_; }
    void send(const std::string& bytes) override { pending_ += bytes; }
    // A pty queues only a few kilobytes, so writing and pumping take turns;
    // every wait is a bounded poll.
    void settle() override {
        const bool counting = port_.isOpen() && !port_.broken();
        const std::size_t target = counting ? port_.waiting() + port_.overruns() + pending_.size() : 0;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!pending_.empty() && master_ >= 0) {
                const ssize_t n = ::write(master_, pending_.data(), std::min<std::size_t>(pending_.size(), 1024));
                if (n > 0) pending_.erase(0, static_cast<std::size_t>(n));
                if (n < 0 && errno != EAGAIN) pending_.clear();  // nobody on the line takes them
            }
            pollfd p{port_.fd(), POLLIN, 0};
            poll(&p, port_.fd() >= 0 ? 1 : 0, 1);
            port_.pump();
            if (pending_.empty() && (!counting || port_.broken() || port_.waiting() + port_.overruns() >= target)) return;
        }
        ADD_FAILURE() << "the pty did not deliver within its time";
    }
    void vanish() override {
        ::close(master_);
        master_ = -1;
    }
    std::size_t overruns() const override { return port_.overruns(); }
    ByteTime clocksNow() const override { return {RealWorldTime{}.nowMicros(), HostMonotonicClock{}.nowMicros()}; }

private:
    int master_ = -1;
    std::string path_;
    std::string pending_;
    TtyPort port_;
};

// The built-in modem in command mode echoes what it is sent, byte for byte
// at line speed: that echo is the far end sending (so a byte sent needs an
// open port, and must not be a CR, which would make it a command).
class SimModemRig : public PortRig {
public:
    SerialPort& port() override { return modem_; }
    std::string device() const override { return "/dev/ttyS0"; }
    void send(const std::string& bytes) override {
        modem_.write(bytes);
        pending_ += bytes.size();
    }
    void settle() override {
        time_.advanceBy(static_cast<std::int64_t>(pending_ + 1) * kCharMicros);
        pending_ = 0;
        modem_.pump();
    }
    void vanish() override { modem_.faults.deviceGoneAfter = 0; }
    std::size_t overruns() const override { return modem_.overruns(); }
    ByteTime clocksNow() const override { return {time_.nowMicros(), WorldMonotonicClock{time_}.nowMicros()}; }

private:
    FakeTime time_{676'999'830LL * kMicros};
    SimModem modem_{time_};
    std::size_t pending_ = 0;
};

// The script port delivers what is scripted for the present moment.
class ScriptPortRig : public PortRig {
public:
    SerialPort& port() override { return port_; }
    std::string device() const override { return "/dev/ttyS0"; }
    void send(const std::string& bytes) override { port_.at(static_cast<double>(time_.nowMicros() - start_) / 1e6, bytes); }
    void settle() override {
        time_.advanceBy(kCharMicros);
        port_.pump();
    }
    void vanish() override { port_.vanish(); }
    std::size_t overruns() const override { return port_.overruns(); }
    ByteTime clocksNow() const override { return {time_.nowMicros(), WorldMonotonicClock{time_}.nowMicros()}; }

private:
    FakeTime time_{676'999'830LL * kMicros};
    std::int64_t start_ = time_.nowMicros();
    testing::ScriptPort port_{time_};
};

struct Implementation {
    const char* name;
    std::function<std::unique_ptr<PortRig>()> make;
};

void PrintTo(const Implementation& i, std::ostream* os) { *os << i.name; }

const Implementation kImplementations[] = {
    {"TtyPort", [] { return std::make_unique<TtyRig>(); }},
    {"SimModem", [] { return std::make_unique<SimModemRig>(); }},
    {"ScriptPort", [] { return std::make_unique<ScriptPortRig>(); }},
};

struct ContractCase {
    const char* name;
    std::function<void(PortRig&)> check;
};

void PrintTo(const ContractCase& c, std::ostream* os) { *os << c.name; }

// Letters only: no byte the built-in modem would act on.
std::string pattern(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('A' + i % 26);
    return out;
}

void expectError(const RuntimeError& e, int number, const std::string& cause) {
    EXPECT_EQ(e.number(), number);
    EXPECT_EQ(e.cause(), cause);
}

// Sends bytes and reads them back, expecting each stamped between the
// clocks read before the send and after the last byte was in, in arrival
// order, with both readings of a stamp made together; returns how many
// were read. Only loose bounds: a real pty's timing is the machine's.
std::size_t expectStampedWithin(PortRig& r, const std::string& bytes) {
    const ByteTime before = r.clocksNow();
    r.send(bytes);
    r.settle();
    const ByteTime after = r.clocksNow();
    ByteTime previous = before;
    std::size_t read = 0;
    while (r.port().waiting() > 0) {
        r.port().readByte();
        const ByteTime t = r.port().lastByteTime();
        SCOPED_TRACE("byte " + std::to_string(read));
        EXPECT_LE(previous.monotonicMicros, t.monotonicMicros);
        EXPECT_LE(t.monotonicMicros, after.monotonicMicros);
        // The real-time reading goes with the monotonic one: their distance
        // is the clocks' own, as it was before the send.
        const std::int64_t skew = (t.systemMicros - t.monotonicMicros) - (before.systemMicros - before.monotonicMicros);
        EXPECT_LT(std::abs(skew), 1'000'000) << ::testing::PrintToString(t);
        previous = t;
        ++read;
    }
    return read;
}

const ContractCase kContractCases[] = {
    {"BytesArriveInOrderUnchanged",
     [](PortRig& r) {
         r.open();
         const std::string bytes("NO CARRIER\n\0\x1a\x13\x11\t\x7f\xff", 19);
         r.send(bytes);
         r.settle();
         EXPECT_EQ(r.readAll(), bytes);
         EXPECT_EQ(r.overruns(), 0u);
     }},
    {"ReadWithNothingWaitingRaises62",
     [](PortRig& r) {
         r.open();
         EXPECT_EQ(r.port().waiting(), 0u);
         expectError(errorOf([&] { r.port().readByte(); }), kInputPastEnd, r.device() + ": no byte waiting");
         EXPECT_TRUE(r.port().isOpen());
     }},
    {"ANeverOpenedPortRaises52",
     [](PortRig& r) {
         EXPECT_FALSE(r.port().isOpen());
         expectError(errorOf([&] { r.port().waiting(); }), kFileNotOpen, "serial port not open");
         expectError(errorOf([&] { r.port().readByte(); }), kFileNotOpen, "serial port not open");
         expectError(errorOf([&] { r.port().write("AT"); }), kFileNotOpen, "serial port not open");
         EXPECT_NO_THROW(r.port().pump());
         EXPECT_NO_THROW(r.port().close());
     }},
    {"AClosedPortRaises52WithItsDevice",
     [](PortRig& r) {
         r.open();
         r.port().close();
         r.port().close();
         EXPECT_FALSE(r.port().isOpen());
         const std::string cause = r.device() + ": serial port not open";
         expectError(errorOf([&] { r.port().waiting(); }), kFileNotOpen, cause);
         expectError(errorOf([&] { r.port().readByte(); }), kFileNotOpen, cause);
         expectError(errorOf([&] { r.port().write("AT"); }), kFileNotOpen, cause);
     }},
    {"CloseForgetsBufferedAndInFlightBytes",
     [](PortRig& r) {
         r.open();
         r.send("KEPT");
         r.settle();
         ASSERT_EQ(r.port().waiting(), 4u);
         r.send("LOST");
         r.port().close();
         r.settle();
         r.open();
         r.settle();
         EXPECT_EQ(r.port().waiting(), 0u);
     }},
    {"AFullBufferKeepsTheOldestBytesAndCountsTheRest",
     [](PortRig& r) {
         r.open();
         const std::string flood = pattern(kReceiveBufferSize + 1000);
         r.send(flood);
         r.settle();
         EXPECT_EQ(r.port().waiting(), kReceiveBufferSize);
         EXPECT_EQ(r.overruns(), 1000u);
         EXPECT_EQ(r.readAll(), flood.substr(0, kReceiveBufferSize));
         // Room again once read: nothing is held against the port.
         r.send("MORE");
         r.settle();
         EXPECT_EQ(r.readAll(), "MORE");
         EXPECT_EQ(r.overruns(), 1000u);
     }},
    {"EachByteCarriesTheMomentItWasTakenIn",
     [](PortRig& r) {
         r.open();
         EXPECT_EQ(r.port().lastByteTime(), ByteTime{}) << "nothing read since the open";
         EXPECT_EQ(expectStampedWithin(r, "48422 166 153045 UTC*"), 21u);
         // A reopen starts over: no stamp of the old session, new bytes
         // stamped after it.
         r.port().close();
         r.open();
         EXPECT_EQ(r.port().lastByteTime(), ByteTime{});
         EXPECT_EQ(expectStampedWithin(r, "AGAIN"), 5u);
     }},
    {"BytesKeptThroughAnOverrunKeepTheirStamps",
     [](PortRig& r) {
         r.open();
         EXPECT_EQ(expectStampedWithin(r, pattern(kReceiveBufferSize + 1000)), kReceiveBufferSize);
     }},
    // The program may write before any pump notices the loss; the write
    // meets the device's own EIO.
    {"AVanishedDeviceFoundByAWriteRaises57ThenDeliversItsLastBytes",
     [](PortRig& r) {
         r.open();
         r.send("NO CARRIER");
         r.settle();
         r.vanish();
         const std::string cause = r.device() + ": " + std::strerror(EIO);
         expectError(errorOf([&] { r.port().write("ATZ\r"); }), kDeviceIoError, cause);
         EXPECT_TRUE(r.port().isOpen());
         EXPECT_EQ(r.port().fd(), -1) << "a broken port is not polled";
         EXPECT_EQ(r.read(10), "NO CARRIER");
         expectError(errorOf([&] { r.port().waiting(); }), kDeviceIoError, cause);
         expectError(errorOf([&] { r.port().readByte(); }), kDeviceIoError, cause);
         expectError(errorOf([&] { r.port().carrier(); }), kDeviceIoError, cause);
         EXPECT_NO_THROW(r.port().pump());
         // Closing a broken port is quiet.
         EXPECT_NO_THROW(r.port().close());
         EXPECT_FALSE(r.port().isOpen());
     }},
    // Found by the event loop's pump instead. A tty that hangs up gives no
    // reason (a read of 0), so only the number and the device are common.
    {"AVanishedDeviceFoundByThePumpRaises57OnceDrained",
     [](PortRig& r) {
         r.open();
         r.send("NO CARRIER");
         r.settle();
         r.vanish();
         r.settle();
         EXPECT_EQ(r.port().waiting(), 10u);
         EXPECT_EQ(r.read(10), "NO CARRIER");
         const RuntimeError e = errorOf([&] { r.port().waiting(); });
         EXPECT_EQ(e.number(), kDeviceIoError);
         EXPECT_EQ(e.cause().rfind(r.device() + ": ", 0), 0u) << e.cause();
         EXPECT_EQ(errorOf([&] { r.port().write("ATZ\r"); }).cause(), e.cause());
         EXPECT_EQ(errorOf([&] { r.port().carrier(); }).cause(), e.cause());
     }},
};

class PortContract : public ::testing::TestWithParam<std::tuple<Implementation, ContractCase>> {};

TEST_P(PortContract, Holds) {
    const auto& [implementation, contractCase] = GetParam();
    const auto rig = implementation.make();
    contractCase.check(*rig);
}

INSTANTIATE_TEST_SUITE_P(EveryPort, PortContract,
                         ::testing::Combine(::testing::ValuesIn(kImplementations), ::testing::ValuesIn(kContractCases)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace synclok
