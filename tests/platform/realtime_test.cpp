// Real-time scheduling for the marks: the rules on a scripted system-call
// layer, and once on the kernel's, where this process may.
#include "platform/realtime.h"

#include <gtest/gtest.h>

#include <cerrno>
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

    Scheduling now{SCHED_OTHER, 0};
    bool locked = false;
    int refusePriority = 0, refuseLimit = 0, refuseLock = 0;
    std::vector<std::string> log;
};

const std::string kFifo = "sched " + std::to_string(SCHED_FIFO) + "/10";
const std::string kOther = "sched " + std::to_string(SCHED_OTHER) + "/0";
const std::string kLimit = "rttime 200000/1000000";

struct RefusalCase {
    const char* name;
    int refusePriority, refuseLimit, refuseLock;
    std::vector<std::string> calls;  // of one enter and leave (the lock is kept)
    bool raised, locked;
    std::vector<std::string> notes;  // what each says, in part
};

const RefusalCase kRefusals[] = {
    {"everything allowed", 0, 0, 0, {kLimit, kFifo, "lock", kOther}, true, true, {}},
    {"no CAP_SYS_NICE", EPERM, 0, 0, {kLimit, kFifo, "lock"}, false, true,
     {"without real-time priority (CAP_SYS_NICE grants it): sched_setscheduler: Operation not permitted"}},
    {"no CAP_IPC_LOCK", 0, 0, ENOMEM, {kLimit, kFifo, "lock", kOther}, true, false,
     {"memory that may be paged out (CAP_IPC_LOCK grants the lock): mlockall: Cannot allocate memory"}},
    // Without the bound on its run, no priority is asked at all.
    {"no run limit", 0, EPERM, 0, {kLimit, "lock"}, false, true,
     {"without real-time priority: setrlimit RLIMIT_RTTIME: Operation not permitted"}},
    {"neither", EPERM, 0, EPERM, {kLimit, kFifo, "lock"}, false, false, {"CAP_SYS_NICE", "CAP_IPC_LOCK"}},
};

TEST(SchedulingForMarks, TakesWhatIsAllowedSaysWhatIsNotAndGivesBackWhatItTook) {
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.name);
        FakeSchedulerCalls calls;
        calls.refusePriority = c.refusePriority;
        calls.refuseLimit = c.refuseLimit;
        calls.refuseLock = c.refuseLock;
        std::vector<std::string> notes;
        {
            SchedulingForMarks rt(calls, [&](const std::string& n) { notes.push_back(n); });
            rt.enter();
            EXPECT_EQ(rt.raised(), c.raised);
            EXPECT_EQ(rt.locked(), c.locked);
            EXPECT_EQ(calls.now.policy, c.raised ? SCHED_FIFO : SCHED_OTHER);
            rt.leave();
            EXPECT_EQ(calls.log, c.calls);
            EXPECT_EQ(calls.now.policy, SCHED_OTHER);
            EXPECT_EQ(calls.locked, c.locked);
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
            const std::vector<std::string> again = c.raised ? std::vector<std::string>{kFifo, kOther}
                                                            : std::vector<std::string>{};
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
        EXPECT_EQ(calls.log, (std::vector<std::string>{kLimit, kFifo, "lock"}));
    }
    EXPECT_EQ(calls.now.policy, SCHED_OTHER);
    EXPECT_FALSE(calls.locked);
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
    EXPECT_EQ(calls.log, (std::vector<std::string>{"lock", "unlock"}));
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

// For real: the policy, the run limit, the lock and a child's policy while
// in; everything back after. Where this process may not (no CAP_SYS_NICE),
// the refusal is clean and the test skipped. The priority is held for a few
// system calls only, with the run limit set before it.
TEST(LinuxSchedulerCalls, EnterAndLeaveForRealOrRefuseCleanly) {
    std::vector<std::string> notes;
    int policyIn = -1, childPolicy = -1;
    rlimit limitIn{};
    long lockedIn = -1;
    bool locked = false;
    {
        SchedulingForMarks rt(linuxSchedulerCalls(), [&](const std::string& n) { notes.push_back(n); });
        rt.enter();
        policyIn = sched_getscheduler(0);
        getrlimit(RLIMIT_RTTIME, &limitIn);
        lockedIn = lockedKilobytes();
        locked = rt.locked();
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
}

}  // namespace
}  // namespace synclok
