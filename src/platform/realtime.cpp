// Real-time scheduling for the marks, and the kernel's calls behind it.
//
// Each refusal is said once and not asked again: a permission this process
// lacks does not come later in the same run. The run limit is set before
// the priority is raised, and a priority raised without it would be worse
// than none, so a refused limit refuses the priority too.
//
// The priority and the CPUs' wake-up latency are given back at the end of
// each wait; the memory stays locked from the first wait to the end of the
// program. A lock and an unlock cost about 0.3 ms each (the kernel drains
// every CPU's page lists), and a NIST call that waits for its measured
// mark goes through a wait a second; the priority's switch and the latency
// device's open and close cost microseconds.
#include "platform/realtime.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace synclok {
namespace {

bool isRealtimePolicy(int policy) { return policy == SCHED_FIFO || policy == SCHED_RR; }

bool hasCapability(int cap) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    return (data[cap / 32].effective & (1u << (cap % 32))) != 0;
}

// The soft limit's SIGXCPU: the loop that ran into it goes on, but at the
// priority of everything else, so the machine keeps its core. Only a plain
// system call here.
void dropToNormalScheduling(int) {
    const sched_param normal{};
    sched_setscheduler(0, SCHED_OTHER, &normal);
}

class LinuxSchedulerCalls final : public SchedulerCalls {
public:
    int scheduling(Scheduling& out) override {
        const int policy = sched_getscheduler(0);
        sched_param p{};
        if (policy < 0 || sched_getparam(0, &p) != 0) return errno;
        // The flag is how it was asked, not a policy.
        out = {policy & ~SCHED_RESET_ON_FORK, p.sched_priority};
        return 0;
    }

    int setScheduling(const Scheduling& s) override {
        const sched_param p{s.priority};
        // A program this one starts (hwclock, a shell) never inherits it.
        const int policy = isRealtimePolicy(s.policy) ? s.policy | SCHED_RESET_ON_FORK : s.policy;
        return sched_setscheduler(0, policy, &p) == 0 ? 0 : errno;
    }

    int limitRealtimeRun(std::int64_t softMicros, std::int64_t hardMicros) override {
        rlimit now{};
        if (getrlimit(RLIMIT_RTTIME, &now) != 0) return errno;
        const auto lower = [](rlim_t current, std::int64_t wanted) {
            const auto w = static_cast<rlim_t>(wanted);
            return current == RLIM_INFINITY || current > w ? w : current;
        };
        rlimit limit{lower(now.rlim_cur, softMicros), lower(now.rlim_max, hardMicros)};
        if (limit.rlim_cur > limit.rlim_max) limit.rlim_cur = limit.rlim_max;
        struct sigaction sa {};
        sa.sa_handler = dropToNormalScheduling;
        sigemptyset(&sa.sa_mask);
        if (sigaction(SIGXCPU, &sa, nullptr) != 0) return errno;
        return setrlimit(RLIMIT_RTTIME, &limit) == 0 ? 0 : errno;
    }

    int lockMemory() override {
        // Under a finite RLIMIT_MEMLOCK the lock would take, and every
        // allocation after it that crossed the limit would fail: refused
        // as the kernel would refuse a lock beyond it.
        rlimit limit{};
        if (getrlimit(RLIMIT_MEMLOCK, &limit) != 0) return errno;
        if (limit.rlim_cur != RLIM_INFINITY && !hasCapability(CAP_IPC_LOCK)) return EPERM;
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer's shadow is terabytes of address space.
        return ENOTSUP;
#else
        // MCL_ONFAULT locks the pages as they are used rather than reading
        // in every page of every library now: the pages that matter are
        // those the event loop has been running on, which are in already.
        return mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) == 0 ? 0 : errno;
#endif
    }

    int unlockMemory() override { return munlockall() == 0 ? 0 : errno; }

    // The request stands while the descriptor is open, and goes with it
    // however the program ends.
    int holdWakeLatency() override {
        if (latencyFd_ >= 0) return 0;
        const int fd = open(kWakeLatencyDevice, O_WRONLY | O_CLOEXEC);
        if (fd < 0) return errno;
        const std::int32_t none = 0;
        if (write(fd, &none, sizeof none) != static_cast<ssize_t>(sizeof none)) {
            const int err = errno ? errno : EIO;
            close(fd);
            return err;
        }
        latencyFd_ = fd;
        return 0;
    }

    void releaseWakeLatency() override {
        if (latencyFd_ >= 0) close(latencyFd_);
        latencyFd_ = -1;
    }

private:
    static constexpr const char* kWakeLatencyDevice = "/dev/cpu_dma_latency";
    int latencyFd_ = -1;
};

}  // namespace

SchedulerCalls& linuxSchedulerCalls() {
    static LinuxSchedulerCalls calls;
    return calls;
}

SchedulingForMarks::SchedulingForMarks(SchedulerCalls& calls, std::function<void(const std::string&)> note)
    : calls_(calls), note_(std::move(note)) {}

void SchedulingForMarks::refuse(int& refusal, int err, const std::string& what) {
    refusal = err;
    if (note_) note_(what + ": " + std::strerror(err));
}

// The priority, or why not: the call that refused it and what grants it.
std::string SchedulingForMarks::raisePriority(int& err) {
    if ((err = calls_.scheduling(before_)) != 0) return ": sched_getscheduler";
    // Started under chrt or the like: that choice stands.
    if (isRealtimePolicy(before_.policy)) return {};
    // Set once: the hard limit cannot be raised again.
    if (!limited_ && (err = calls_.limitRealtimeRun(kRealtimeRunLimitMicros, kRealtimeKillLimitMicros)) != 0)
        return ": setrlimit RLIMIT_RTTIME";
    limited_ = true;
    if ((err = calls_.setScheduling({SCHED_FIFO, kMarkPriority})) != 0)
        return " (CAP_SYS_NICE grants it): sched_setscheduler";
    raised_ = true;
    return {};
}

void SchedulingForMarks::enter() {
    if (in_) return;
    in_ = true;
    int err = 0;
    if (!priorityRefused_) {
        const std::string refusedBy = raisePriority(err);
        if (err != 0) refuse(priorityRefused_, err, "the marks wait without real-time priority" + refusedBy);
    }
    if (!wakeRefused_ && !wakeHeld_) {
        if ((err = calls_.holdWakeLatency()) != 0)
            refuse(wakeRefused_, err,
                   "the marks wait with the CPUs free to sleep deeply (root may hold them awake): "
                   "/dev/cpu_dma_latency");
        else
            wakeHeld_ = true;
    }
    if (!lockRefused_ && !locked_) {
        if ((err = calls_.lockMemory()) != 0)
            refuse(lockRefused_, err,
                   "the marks wait with memory that may be paged out (CAP_IPC_LOCK grants the lock): mlockall");
        else
            locked_ = true;
    }
}

void SchedulingForMarks::leave() {
    if (!in_) return;
    in_ = false;
    // A CPU kept from its idle states costs power: only while marks come.
    if (wakeHeld_) {
        calls_.releaseWakeLatency();
        wakeHeld_ = false;
    }
    if (raised_) {
        // Lowering one's own priority is always allowed; should it fail,
        // the run limit's handler still drops it.
        calls_.setScheduling(before_);
        raised_ = false;
    }
}

SchedulingForMarks::~SchedulingForMarks() {
    leave();
    if (locked_) calls_.unlockMemory();
}

}  // namespace synclok
