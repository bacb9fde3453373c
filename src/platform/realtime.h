// Real-time scheduling while the marks come in.
//
// A mark's byte is stamped when the program reads it, so a program that is
// not on a CPU when the byte arrives stamps it late by as long as it waits
// for one. While the time set waits for marks the program asks for a
// modest real-time priority (SCHED_FIFO) and locks its memory, so that
// neither another process nor a page-in comes between the byte and its
// stamp. The priority is given back once the marks are in, the memory
// when the program ends (see realtime.cpp). The CPUs are asked to stay
// ready to run it for the same time as the priority. RLIMIT_RTTIME bounds
// how long it may run without sleeping, so a fault that kept it in a loop
// cannot take a core from the rest of the machine.
//
// Interface:
//   Realtime            what the time set asks: enter() for the marks, leave()
//   RealtimeHold        enter() over a scope
//   NoRealtime          the simulator's and --no-realtime's: nothing to do
//   SchedulingForMarks  the rules, over the system calls of SchedulerCalls,
//                       which tests replace; linuxSchedulerCalls() is the kernel
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace synclok {

class Realtime {
public:
    virtual ~Realtime() = default;
    // Real-time priority and locked memory, as far as this process may have
    // them; nothing when already in.
    virtual void enter() = 0;
    // Back to the priority the process had before enter(); nothing when out.
    virtual void leave() = 0;
};

class NoRealtime final : public Realtime {
public:
    void enter() override {}
    void leave() override {}
};

// Real time from construction to release() or the end of the scope, on
// every way out of it. A null Realtime holds nothing.
class RealtimeHold {
public:
    explicit RealtimeHold(Realtime* realtime) : realtime_(realtime) {
        if (realtime_) realtime_->enter();
    }
    ~RealtimeHold() { release(); }
    RealtimeHold(const RealtimeHold&) = delete;
    RealtimeHold& operator=(const RealtimeHold&) = delete;

    // Leaves real time now.
    void release() {
        if (realtime_) realtime_->leave();
        realtime_ = nullptr;
    }

private:
    Realtime* realtime_;
};

// A scheduling policy (SCHED_OTHER, SCHED_FIFO, ...) and its priority.
struct Scheduling {
    int policy = 0;
    int priority = 0;
};

// The system calls, each returning 0 or the errno it failed with.
class SchedulerCalls {
public:
    virtual ~SchedulerCalls() = default;
    // This process's policy and priority.
    virtual int scheduling(Scheduling& out) = 0;
    virtual int setScheduling(const Scheduling& s) = 0;
    // RLIMIT_RTTIME's soft and hard limits, never raised above what they are.
    virtual int limitRealtimeRun(std::int64_t softMicros, std::int64_t hardMicros) = 0;
    virtual int lockMemory() = 0;
    virtual int unlockMemory() = 0;
    // Asks every CPU to leave its idle state at once (a wake-up latency of
    // 0 through /dev/cpu_dma_latency) until released. A CPU in a deep idle
    // state, or a virtual one halted by its host, takes a tenth of a
    // millisecond or more to run the reader when the mark's byte comes.
    virtual int holdWakeLatency() = 0;
    virtual void releaseWakeLatency() = 0;
};

// The kernel's. Its run limit also sets a SIGXCPU handler that drops the
// process to normal scheduling at the soft limit, so the hard one (SIGKILL)
// is only the last resort.
SchedulerCalls& linuxSchedulerCalls();

// The priority asked for: above every normal process, below the kernel's
// threaded interrupt handlers (50), which must still run to deliver the
// serial port's bytes.
constexpr int kMarkPriority = 10;
// How long the process may run at that priority without sleeping. A pass
// of the event loop sleeps every few milliseconds; 200 ms awake is a fault.
constexpr std::int64_t kRealtimeRunLimitMicros = 200'000;
constexpr std::int64_t kRealtimeKillLimitMicros = 1'000'000;

class SchedulingForMarks final : public Realtime {
public:
    // note hears, once each, what could not be had and why.
    SchedulingForMarks(SchedulerCalls& calls, std::function<void(const std::string&)> note);
    // Leaves, and unlocks the memory.
    ~SchedulingForMarks() override;
    SchedulingForMarks(const SchedulingForMarks&) = delete;
    SchedulingForMarks& operator=(const SchedulingForMarks&) = delete;

    void enter() override;
    void leave() override;

    // Whether this object holds the priority raised, the memory locked and
    // the CPUs' wake-up latency.
    bool raised() const { return raised_; }
    bool locked() const { return locked_; }
    bool wakeHeld() const { return wakeHeld_; }

private:
    std::string raisePriority(int& err);
    void refuse(int& refusal, int err, const std::string& what);

    SchedulerCalls& calls_;
    std::function<void(const std::string&)> note_;
    bool in_ = false;
    bool raised_ = false;
    bool locked_ = false;
    bool limited_ = false;
    bool wakeHeld_ = false;
    // The errno that refused each, once it did: not asked again.
    int priorityRefused_ = 0;
    int lockRefused_ = 0;
    int wakeRefused_ = 0;
    Scheduling before_;
};

}  // namespace synclok
