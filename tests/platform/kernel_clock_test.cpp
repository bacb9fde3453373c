// The kernel clock state: what the status flags mean, and a real read made
// in a child that cannot set the clock, so the read is proven to be one.
#include "platform/kernel_clock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/timex.h>
#include <sys/wait.h>
#include <unistd.h>

namespace synclok {
namespace {

TEST(KernelClockStateOf, ADaemonDisciplinesTheClockWhenUnsyncIsClear) {
    struct Case {
        int status;
        bool disciplined;
    };
    const Case cases[] = {
        {STA_UNSYNC, false},
        {STA_UNSYNC | STA_PLL, false},
        {0, true},
        {STA_PLL | STA_NANO, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const KernelClockState s = kernelClockStateOf(c.status);
        EXPECT_EQ(s.disciplined, c.disciplined);
        EXPECT_EQ(s.status, c.status);
        EXPECT_EQ(s.err, 0);
    }
}

// Kept synchronized by another source: every one of the kernel's three
// signs must say so; any one of them failing means a call is needed.
TEST(KeptSynchronized, NeedsNoTimeErrorNoUnsyncAndAnErrorBoundUnderASecond) {
    struct Case {
        const char* name;
        int clockState;
        int status;
        long maxErrorMicros;
        bool kept;
    };
    const Case cases[] = {
        {"a daemon's clock", TIME_OK, STA_PLL, 12'000, true},
        {"just under a second", TIME_OK, STA_PLL, 999'999, true},
        {"a leap second pending", TIME_INS, STA_PLL | STA_INS, 5'000, true},
        {"a second of error", TIME_OK, STA_PLL, 1'000'000, false},
        {"the bound left to grow", TIME_OK, 0, 16'000'000, false},
        {"unsynchronized", TIME_OK, STA_UNSYNC, 5'000, false},
        {"time error", TIME_ERROR, STA_PLL, 5'000, false},
        {"a fresh boot", TIME_ERROR, STA_UNSYNC, 16'000'000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keptSynchronized(kernelClockStateOf(c.clockState, c.status, c.maxErrorMicros)), c.kept);
    }
    KernelClockState unreadable;
    unreadable.err = EPERM;
    unreadable.disciplined = true;
    EXPECT_FALSE(keptSynchronized(unreadable));
}

// CAP_SYS_TIME (bit 25) in the named set of /proc/self/status.
bool hasClockCapability(const std::string& set) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(set + ":", 0) == 0) {
            const std::uint64_t mask = std::stoull(line.substr(set.size() + 1), nullptr, 16);
            return (mask >> CAP_SYS_TIME) & 1;
        }
    }
    return true;  // unknown: assume the worst
}

// Drops CAP_SYS_TIME from every set of this process; true when
// /proc/self/status then shows it in none.
bool dropClockCapability() {
    ::prctl(PR_CAPBSET_DROP, CAP_SYS_TIME, 0, 0, 0);  // needs CAP_SETPCAP; root has it
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    data[CAP_SYS_TIME / 32].effective &= ~(1u << (CAP_SYS_TIME % 32));
    data[CAP_SYS_TIME / 32].permitted &= ~(1u << (CAP_SYS_TIME % 32));
    data[CAP_SYS_TIME / 32].inheritable &= ~(1u << (CAP_SYS_TIME % 32));
    if (::syscall(SYS_capset, &header, data) != 0) return false;
    return !hasClockCapability("CapEff") && !hasClockCapability("CapPrm");
}

// A read that set anything would be refused without CAP_SYS_TIME.
TEST(ReadKernelClockState, ReadsWithoutThePowerToSetTheClock) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fds[0]);
        int out[3] = {-1, 0, 0};
        if (dropClockCapability()) {
            const KernelClockState s = readKernelClockState();
            out[0] = s.err;
            out[1] = s.status;
            out[2] = s.disciplined ? 1 : 0;
        }
        const ssize_t n = ::write(fds[1], out, sizeof out);
        ::_exit(n == static_cast<ssize_t>(sizeof out) ? 0 : 1);
    }
    ::close(fds[1]);
    int got[3] = {-2, 0, 0};
    const ssize_t n = ::read(fds[0], got, sizeof got);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_EQ(n, static_cast<ssize_t>(sizeof got));
    ASSERT_NE(got[0], -1) << "the child could not give up CAP_SYS_TIME";
    EXPECT_EQ(got[0], 0) << "adjtimex failed: errno " << got[0];
    EXPECT_EQ(got[2] == 1, (got[1] & STA_UNSYNC) == 0);
}

}  // namespace
}  // namespace synclok
