// The UUCP lock file: its name and content, taken and removed in a lock
// directory of the test's own, refused while a live process holds it,
// taken over from a dead one, and a directory that cannot hold one.
#include "platform/uucp_lock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/runtime_error.h"
#include "support/error_of.h"

namespace synclok {
namespace {

namespace fs = std::filesystem;

TEST(UucpLockName, IsTheResolvedPathAfterDevWithSlashesMadeUnderscores) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/dev/ttyS0", "LCK..ttyS0"},
        {"/dev/ttyUSB0", "LCK..ttyUSB0"},
        {"/dev/pts/7", "LCK..pts_7"},
        {"/dev/serial/by-id/usb-modem", "LCK..serial_by-id_usb-modem"},
        {"/tmp/modem", "LCK..modem"},
    };
    for (const auto& c : cases) EXPECT_EQ(uucpLockName(c.path), c.name) << c.path;
}

TEST(UucpLockContent, TenCharactersRightJustifiedAndANewline) {
    EXPECT_EQ(uucpLockContent(1234), "      1234\n");
    EXPECT_EQ(uucpLockContent(4194304), "   4194304\n");
    const struct {
        std::string content;
        long pid;
    } cases[] = {
        {"      1234\n", 1234},
        {"1234\n", 1234},
        {"  77", 77},
        {std::string("\xd2\x04\x00\x00", 4), 1234},  // the old binary form
        {"", 0},
        {"garbage\n", 0},
        {"      -5\n", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(uucpLockPid(c.content), c.pid) << c.content;
}

class UucpLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/synclok-lock-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        locks_ = root_ + "/lock";
        fs::create_directory(locks_);
        device_ = root_ + "/ttyTEST";
        std::ofstream(device_) << "";
        lockFile_ = locks_ + "/LCK..ttyTEST";
    }
    void TearDown() override {
        if (child_ > 0) endChild();
        fs::remove_all(root_);
    }

    std::string contentOf(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void writeLock(long pid) { std::ofstream(lockFile_) << uucpLockContent(pid); }
    // A process that lives until the test ends it.
    pid_t startChild() {
        child_ = ::fork();
        if (child_ == 0) {
            ::pause();
            ::_exit(0);
        }
        return child_;
    }
    void endChild() {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
        child_ = -1;
    }

    std::string root_, locks_, device_, lockFile_;
    pid_t child_ = -1;
    std::vector<std::string> notices_;
};

TEST_F(UucpLockTest, TakenWithThisPidMode0644AndRemovedOnRelease) {
    // A umask that would hide the lock from other users must not.
    const mode_t old = ::umask(077);
    UucpLock lock(locks_, [&](const std::string& n) { notices_.push_back(n); });
    lock.acquire(device_);
    ::umask(old);
    EXPECT_EQ(lock.heldPath(), lockFile_);
    EXPECT_EQ(contentOf(lockFile_), uucpLockContent(::getpid()));
    struct stat st{};
    ASSERT_EQ(::stat(lockFile_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // Only the lock: the temporary file it was linked from is gone.
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(locks_)) files.push_back(e.path().filename());
    EXPECT_EQ(files, std::vector<std::string>{"LCK..ttyTEST"});
    EXPECT_TRUE(notices_.empty());

    lock.release();
    EXPECT_FALSE(fs::exists(lockFile_));
    EXPECT_EQ(lock.heldPath(), "");
}

// The device's own name, not the name of a link to it.
TEST_F(UucpLockTest, NamedAfterTheDeviceALinkPointsTo) {
    const std::string link = root_ + "/modem-link";
    fs::create_symlink(device_, link);
    UucpLock lock(locks_, {});
    lock.acquire(link);
    EXPECT_EQ(lock.heldPath(), lockFile_);
}

TEST_F(UucpLockTest, ALiveProcesssLockRefusesThePortAndStays) {
    const pid_t other = startChild();
    writeLock(other);
    UucpLock lock(locks_, {});
    const RuntimeError e = testing::errorOf([&] { lock.acquire(device_); });
    EXPECT_EQ(e.number(), kDeviceUnavailable);
    EXPECT_EQ(e.cause(), device_ + ": port in use by PID " + std::to_string(other));
    EXPECT_EQ(contentOf(lockFile_), uucpLockContent(other));
    EXPECT_EQ(lock.heldPath(), "");

    // Once that process is gone its lock is stale: removed and taken.
    endChild();
    lock.acquire(device_);
    EXPECT_EQ(contentOf(lockFile_), uucpLockContent(::getpid()));
}

TEST_F(UucpLockTest, ALockOfThisProcessIsInUseToo) {
    UucpLock first(locks_, {});
    first.acquire(device_);
    UucpLock second(locks_, {});
    EXPECT_EQ(testing::errorOf([&] { second.acquire(device_); }).cause(),
              device_ + ": port in use by PID " + std::to_string(::getpid()));
    EXPECT_TRUE(fs::exists(lockFile_));
}

// A lock left by a crash, or one no program could have written: removed.
TEST_F(UucpLockTest, ADeadOrUnreadableLockIsRemoved) {
    for (const std::string& content : {std::string(uucpLockContent(0x3ffffffe)), std::string("nonsense\n")}) {
        SCOPED_TRACE(content);
        std::ofstream(lockFile_) << content;
        UucpLock lock(locks_, {});
        lock.acquire(device_);
        EXPECT_EQ(contentOf(lockFile_), uucpLockContent(::getpid()));
    }
}

// Released only while it still names this process.
TEST_F(UucpLockTest, ReleaseLeavesALockAnotherProgramTookOver) {
    const pid_t other = startChild();
    UucpLock lock(locks_, {});
    lock.acquire(device_);
    writeLock(other);
    lock.release();
    EXPECT_EQ(contentOf(lockFile_), uucpLockContent(other));
}

// Without a usable directory the port goes on under flock: one notice for
// the run, however often it opens.
TEST_F(UucpLockTest, ADirectoryThatCannotHoldALockGivesOneNotice) {
    const std::string file = root_ + "/not-a-directory";
    std::ofstream(file) << "";
    for (const std::string& dir : {root_ + "/missing", file}) {
        SCOPED_TRACE(dir);
        notices_.clear();
        UucpLock lock(dir, [&](const std::string& n) { notices_.push_back(n); });
        lock.acquire(device_);
        lock.release();
        lock.acquire(device_);
        EXPECT_EQ(lock.heldPath(), "");
        ASSERT_EQ(notices_.size(), 1u);
        EXPECT_NE(notices_[0].find(dir), std::string::npos) << notices_[0];
        EXPECT_NE(notices_[0].find("flock alone"), std::string::npos) << notices_[0];
    }
}

// A device that is not there is the open's to report.
TEST_F(UucpLockTest, AMissingDeviceTakesNoLock) {
    UucpLock lock(locks_, {});
    lock.acquire(root_ + "/no-such-tty");
    EXPECT_EQ(lock.heldPath(), "");
    EXPECT_TRUE(fs::is_empty(locks_));
}

}  // namespace
}  // namespace synclok
