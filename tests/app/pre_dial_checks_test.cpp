// The built program refuses a target that nothing would read before it
// dials: a chronyd socket that is missing, no socket or bound by nobody,
// an SHM segment no daemon has attached, a clock log that is a FIFO. The
// serial port is a pseudo-terminal whose other end the test holds, so
// "nothing dialed" is read off the line itself: not one byte reached it.
// A good socket is the control: with it the program does start to dial.
//
// synclok runs through tests/support/without_clock.sh and only measures
// (a feed) or keeps its clock in memory (--clock=virtual).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/pty_child.h"

namespace synclok {
namespace {

namespace fs = std::filesystem;
using testing::PtyChild;
using testing::PtyClock;

constexpr int kShmKeyBase = 0x4e545030;

// A pseudo-terminal standing in for the modem's serial port.
class SerialLine {
public:
    SerialLine() {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        path_ = ::ttyname(slave_);
    }
    ~SerialLine() {
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);  // held open, so the line never reads as hung up
    }
    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    // Everything the program sent on the line so far.
    std::string sent() {
        char buf[256];
        ssize_t n;
        while ((n = ::read(master_, buf, sizeof buf)) > 0) sent_.append(buf, static_cast<std::size_t>(n));
        return sent_;
    }

private:
    int master_ = -1, slave_ = -1;
    std::string path_;
    std::string sent_;
};

int bindDatagram(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class PreDialChecks : public ::testing::Test {
protected:
    void SetUp() override {
        synclok_ = testing::binaryNextToThisOne("synclok");
        if (!fs::exists(synclok_)) GTEST_SKIP() << "synclok not built next to this test";
        if (!line_.ok()) GTEST_SKIP() << "no pseudo-terminals";
    }
    void TearDown() override {
        if (shmId_ >= 0) ::shmctl(shmId_, IPC_RMID, nullptr);
    }

    // An SHM unit's segment as a daemon that then went away leaves it:
    // made, and attached by nobody.
    int unattachedShmUnit() {
        for (int unit = 200; unit <= 255; ++unit) {
            shmId_ = ::shmget(kShmKeyBase + unit, 96, IPC_CREAT | IPC_EXCL | 0600);
            if (shmId_ >= 0) return unit;
        }
        ADD_FAILURE() << "no free SHM unit in 200..255";
        return 255;
    }

    // Runs synclok with args on the line; returns its exit status and
    // leaves what it printed in said.
    int run(const std::vector<std::string>& args, std::string& said) {
        std::vector<std::string> all{std::string(SYNCLOK_SOURCE_DIR) + "/tests/support/without_clock.sh",
                                     synclok_.string(), "--com1=" + line_.path(), "--no-screen"};
        all.insert(all.end(), args.begin(), args.end());
        PtyChild child("/bin/bash", all, dir_.path());
        const int status = child.finish(std::chrono::seconds(20));
        said = child.output();
        return testing::exitCode(status);
    }

    fs::path synclok_;
    testing::ScratchDir dir_;
    SerialLine line_;
    int shmId_ = -1;
};

TEST_F(PreDialChecks, ATargetNobodyReadsIsRefusedBeforeAnythingIsDialed) {
    const fs::path dir = dir_.path();
    std::ofstream(dir / "plain.file") << "x";
    const int stale = bindDatagram((dir / "stale.sock").string());
    ASSERT_GE(stale, 0);
    ::close(stale);  // a chronyd that stopped leaves its path
    ASSERT_EQ(::mkfifo((dir / "sets.fifo").c_str(), 0600), 0);
    const std::string unit = std::to_string(unattachedShmUnit());

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string message;
        // A daemon may be restarting: worth another try. A log the program
        // may not write needs its administrator.
        int status = 1;
    };
    const Case cases[] = {
        {"no socket", {"--chrony-sock=" + (dir / "none.sock").string()},
         "chronyd not listening on " + (dir / "none.sock").string() + ": No such file or directory"},
        {"not a socket", {"--chrony-sock=" + (dir / "plain.file").string()},
         "chronyd not listening on " + (dir / "plain.file").string() + ": not a socket"},
        {"a socket nobody is bound to", {"--chrony-sock=" + (dir / "stale.sock").string()},
         "chronyd not listening on " + (dir / "stale.sock").string() + ": Connection refused"},
        {"an SHM segment no daemon has attached", {"--shm=" + unit},
         "no daemon has attached the SHM segment for unit " + unit},
        {"a clock log that is a FIFO nobody reads", {"--clock=virtual", "--clock-log=" + (dir / "sets.fifo").string(), "A"},
         (dir / "sets.fifo").string() + ": not a regular file or a character device", 78},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string said;
        EXPECT_EQ(run(c.args, said), c.status) << said;
        EXPECT_NE(said.find("synclok: " + c.message), std::string::npos) << said;
        EXPECT_EQ(line_.sent(), "");
    }
}

// The control: with chronyd's socket bound, the same run goes on and the
// modem hears from it, so an empty line above means nothing was sent.
TEST_F(PreDialChecks, WithAReaderBoundTheRunGoesOnToTheModem) {
    const std::string sock = (dir_.path() / "refclock.sock").string();
    const int daemon = bindDatagram(sock);
    ASSERT_GE(daemon, 0);
    std::vector<std::string> all{std::string(SYNCLOK_SOURCE_DIR) + "/tests/support/without_clock.sh",
                                 synclok_.string(), "--com1=" + line_.path(), "--no-screen", "--chrony-sock=" + sock};
    PtyChild child("/bin/bash", all, dir_.path());
    const auto deadline = PtyClock::now() + std::chrono::seconds(20);
    while (line_.sent().empty() && PtyClock::now() < deadline) child.pumpUntil(PtyClock::now() + std::chrono::milliseconds(50));
    EXPECT_NE(line_.sent().find("AT"), std::string::npos) << child.output();
    ::close(daemon);
}

}  // namespace
}  // namespace synclok
