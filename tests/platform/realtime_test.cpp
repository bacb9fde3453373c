// Real-time scheduling for the marks: the rules on a scripted system-call
// layer, and once on the kernel's, where this process may.
#include "platform/realtime.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace synclok {
namespace {

// The calls as a kernel would answer them, each refusal scripted.
class FakeSchedulerCalls final : public SchedulerCalls {
public:
    int scheduling(Scheduling& out) override {
        out = now;
        return 0;
    }
    int setScheduling(const Scheduling& s) override {
        log.push_back("sched " + std::to_string(s.policy) + "/" + std::to_string(s.priority));
        if (s.policy == SCHED_FIFO && refusePriority) return refusePriority;
        now = s;
        return 0;
    }
    int limitRealtimeRun(std::int64_t soft, std::int64_t hard) override {
        log.push_back("rttime " + std::to_string(soft) + "/" + std::to_string(hard));
        return refuseLimit;
    }
    int lockMemory() override {
        log.push_back("lock");
        if (refuseLock) return refuseLock;
        locked = true;
        return 0;
    }
    int unlockMemory() override {
        log.push_back("unlock");
        locked = false;
        return 0;
    }
    int holdWakeLatency() override {
        log.push_back("wake");
        if (refuseWake) return refuseWake;
        awake = true;
        return 0;
    }
    void releaseWakeLatency() override {
        log.push_back("sleep");
        awake = false;
    }

    Scheduling now{SCHED_OTHER, 0};
    bool locked = false;
    bool awake = false;
    int refusePriority = 0, refuseLimit = 0, refuseLock = 0, refuseWake = 0;
    std::vector<std::string> log;
};

const std::string kFifo = "sched " + std::to_string(SCHED_FIFO) + "/10";
const std::string kOther = "sched " + std::to_string(SCHED_OTHER) + "/0";
const std::string kLimit = "rttime 200000/1000000";

struct RefusalCase {
    const char* name;
    int refusePriority, refuseLimit, refuseLock, refuseWake;
    std::vector<std::string> calls;  // of one enter and leave (the lock is kept)
    bool raised, locked, awake;
    std::vector<std::string> notes;  // what each says, in part
};

const RefusalCase kRefusals[] = {
    {"everything allowed", 0, 0, 0, 0, {kLimit, kFifo, "wake", "lock", "sleep", kOther}, true, true, true, {}},
    {"no CAP_SYS_NICE", EPERM, 0, 0, 0, {kLimit, kFifo, "wake", "lock", "sleep"}, false, true, true,
     {"without real-time priority (CAP_SYS_NICE grants it): sched_setscheduler: Operation not permitted"}},
    {"no CAP_IPC_LOCK", 0, 0, ENOMEM, 0, {kLimit, kFifo, "wake", "lock", "sleep", kOther}, true, false, true,
     {"memory that may be paged out (CAP_IPC_LOCK grants the lock): mlockall: Cannot allocate memory"}},
    // Without the bound on its run, no priority is asked at all.
    {"no run limit", 0, EPERM, 0, 0, {kLimit, "wake", "lock", "sleep"}, false, true, true,
     {"without real-time priority: setrlimit RLIMIT_RTTIME: Operation not permitted"}},
    {"neither", EPERM, 0, EPERM, 0, {kLimit, kFifo, "wake", "lock", "sleep"}, false, false, true,
     {"CAP_SYS_NICE", "CAP_IPC_LOCK"}},
    // Not root, or a unit that closes the device.
    {"no latency device", 0, 0, 0, EACCES, {kLimit, kFifo, "wake", "lock", kOther}, true, true, false,
     {"the CPUs free to sleep deeply (root may hold them awake): /dev/cpu_dma_latency: Permission denied"}},
};

TEST(SchedulingForMarks, TakesWhatIsAllowedSaysWhatIsNotAndGivesBackWhatItTook) {
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.name);
        FakeSchedulerCalls calls;
        calls.refusePriority = c.refusePriority;
        calls.refuseLimit = c.refuseLimit;
        calls.refuseLock = c.refuseLock;
        calls.refuseWake = c.refuseWake;
        std::vector<std::string> notes;
        {
            SchedulingForMarks rt(calls, [&](const std::string& n) { notes.push_back(n); });
            rt.enter();
            EXPECT_EQ(rt.raised(), c.raised);
            EXPECT_EQ(rt.locked(), c.locked);
            EXPECT_EQ(rt.wakeHeld(), c.awake);
            EXPECT_EQ(calls.awake, c.awake);
            EXPECT_EQ(calls.now.policy, c.raised ? SCHED_FIFO : SCHED_OTHER);
            rt.leave();
            EXPECT_EQ(calls.log, c.calls);
            EXPECT_EQ(calls.now.policy, SCHED_OTHER);
            EXPECT_EQ(calls.locked, c.locked);
            // The CPUs may sleep again between waits.
            EXPECT_FALSE(calls.awake);
            ASSERT_EQ(notes.size(), c.notes.size());
            for (std::size_t i = 0; i < notes.size(); ++i)
                EXPECT_NE(notes[i].find(c.notes[i]), std::string::npos) << notes[i];

            // The next wait for marks: nothing said again, nothing refused
            // asked again, the run limit not set again (its hard limit cannot
            // rise), the memory locked still.
            calls.log.clear();
            rt.enter();
            EXPECT_EQ(calls.now.policy, c.raised ? SCHED_FIFO : SCHED_OTHER);
            rt.leave();
            EXPECT_EQ(notes.size(), c.notes.size());
            std::vector<std::string> again;
            if (c.raised) again.push_back(kFifo);
            if (c.awake) again.push_back("wake");
            if (c.awake) again.push_back("sleep");
            if (c.raised) again.push_back(kOther);
            EXPECT_EQ(calls.log, again);
            calls.log.clear();
        }
        // The end of the program unlocks what it locked.
        const std::vector<std::string> atTheEnd = c.locked ? std::vector<std::string>{"unlock"}
                                                           : std::vector<std::string>{};
        EXPECT_EQ(calls.log, atTheEnd);
        EXPECT_FALSE(calls.locked);
    }
}

TEST(SchedulingForMarks, EntersOnceLeavesOnceAndLeavesWhenDestroyed) {
    FakeSchedulerCalls calls;
    {
        SchedulingForMarks rt(calls, nullptr);
        rt.leave();  // never entered: nothing to give back
        EXPECT_TRUE(calls.log.empty());
        rt.enter();
        rt.enter();
        EXPECT_EQ(calls.log, (std::vector<std::string>{kLimit, kFifo, "wake", "lock"}));
    }
    EXPECT_EQ(calls.now.policy, SCHED_OTHER);
    EXPECT_FALSE(calls.locked);
    EXPECT_FALSE(calls.awake);
}

// Started under chrt: the priority it was given is neither changed nor
// taken away at the end of the marks.
TEST(SchedulingForMarks, LeavesAPriorityGivenFromOutsideAlone) {
    FakeSchedulerCalls calls;
    calls.now = {SCHED_RR, 30};
    {
        SchedulingForMarks rt(calls, nullptr);
        rt.enter();
        rt.leave();
    }
    EXPECT_EQ(calls.log, (std::vector<std::string>{"wake", "lock", "sleep", "unlock"}));
    EXPECT_EQ(calls.now.policy, SCHED_RR);
    EXPECT_EQ(calls.now.priority, 30);
}

class CountingRealtime final : public Realtime {
public:
    void enter() override { ++enters; }
    void leave() override { ++leaves; }
    int enters = 0, leaves = 0;
};

TEST(RealtimeHold, LeavesOnReleaseOrAtTheEndOfItsScopeButOnce) {
    CountingRealtime rt;
    {
        RealtimeHold hold(&rt);
        EXPECT_EQ(rt.enters, 1);
        hold.release();
        EXPECT_EQ(rt.leaves, 1);
    }
    EXPECT_EQ(rt.leaves, 1);
    try {
        RealtimeHold hold(&rt);
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(rt.leaves, 2);
    RealtimeHold none(nullptr);  // no priority asked for: nothing to do
}

// --- the kernel's calls ------------------------------------------------------

// The memory this process has locked, in kB, from /proc.
long lockedKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long kb = -1;
    while (status >> key) {
        if (key == "VmLck:") {
            status >> kb;
            break;
        }
        status.ignore(1 << 12, '\n');
    }
    return kb;
}

// For real: the policy, the run limit, the lock, the CPUs' wake-up latency
// and a child's policy while in; everything back after. Where this process may not (no CAP_SYS_NICE),
// the refusal is clean and the test skipped. The priority is held for a few
// system calls only, with the run limit set before it.
TEST(LinuxSchedulerCalls, EnterAndLeaveForRealOrRefuseCleanly) {
    std::vector<std::string> notes;
    int policyIn = -1, childPolicy = -1;
    rlimit limitIn{};
    long lockedIn = -1;
    bool locked = false;
    bool awake = false;
    std::int32_t latencyIn = -1;
    {
        SchedulingForMarks rt(linuxSchedulerCalls(), [&](const std::string& n) { notes.push_back(n); });
        rt.enter();
        policyIn = sched_getscheduler(0);
        getrlimit(RLIMIT_RTTIME, &limitIn);
        lockedIn = lockedKilobytes();
        locked = rt.locked();
        // The latency every CPU is held to now (another program may hold
        // it too, so only the value while held says anything).
        if ((awake = rt.wakeHeld())) std::ifstream("/dev/cpu_dma_latency", std::ios::binary).read(reinterpret_cast<char*>(&latencyIn), sizeof latencyIn);
        if (rt.raised()) {
            const pid_t child = fork();
            if (child == 0) _exit(sched_getscheduler(0) & ~SCHED_RESET_ON_FORK);
            int status = 0;
            if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) childPolicy = WEXITSTATUS(status);
        }
        const bool raised = rt.raised();
        rt.leave();
        EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
        if (!raised) {
            for (const std::string& n : notes) EXPECT_NE(n.find("the marks wait"), std::string::npos) << n;
        }
    }
    EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
    EXPECT_EQ(lockedKilobytes(), 0);
    if (policyIn == SCHED_OTHER) GTEST_SKIP() << "no real-time priority here: " << (notes.empty() ? "" : notes[0]);
    EXPECT_EQ(policyIn & ~SCHED_RESET_ON_FORK, SCHED_FIFO);
    EXPECT_EQ(childPolicy, SCHED_OTHER);
    EXPECT_LE(limitIn.rlim_cur, static_cast<rlim_t>(kRealtimeRunLimitMicros));
    EXPECT_LE(limitIn.rlim_max, static_cast<rlim_t>(kRealtimeKillLimitMicros));
    if (locked) {
        EXPECT_GT(lockedIn, 0);
    }
    if (awake) {
        EXPECT_EQ(latencyIn, 0);
    }
}

}  // namespace
}  // namespace synclok
