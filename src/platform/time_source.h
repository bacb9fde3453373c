// Time sources.
//
// WorldTime is "true" time in microseconds since the Unix epoch (UTC): the
// real clock, real time paced from a chosen start (for --simulate), or fake
// time that tests advance. UtcClock is the computer's own clock as a
// settable UTC source: the real system clock, or a virtual one that runs at
// a settable offset from a WorldTime and never touches the machine.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace synclok {

inline constexpr std::int64_t kMicros = 1'000'000;

class WorldTime {
public:
    virtual ~WorldTime() = default;
    virtual std::int64_t nowMicros() const = 0;
};

class UtcClock {
public:
    virtual ~UtcClock() = default;
    virtual std::int64_t nowMicros() const = 0;
    // Sets the clock; returns 0 or the errno of the refusal.
    virtual int setMicros(std::int64_t utcMicros) = 0;
};

// Why a clock refused a set with err, in words the user can act on; ""
// when there is nothing to add to saying the set failed. A virtual clock
// made to refuse speaks as the system clock would.
std::string clockRefusalCause(int err);

// Fake time for tests: moves only when told to.
class FakeTime : public WorldTime {
public:
    explicit FakeTime(std::int64_t startMicros = 0) : now_(startMicros) {}
    std::int64_t nowMicros() const override { return now_; }
    void advanceTo(std::int64_t t) { if (t > now_) now_ = t; }
    void advanceBy(std::int64_t d) { now_ += d; }

private:
    std::int64_t now_;
};

// The computer clock kept in memory: world time plus an offset, which a set
// changes. Used for --simulate, --clock=virtual and every test.
class VirtualClock : public UtcClock {
public:
    VirtualClock(const WorldTime& world, std::int64_t offsetMicros = 0)
        : world_(world), offset_(offsetMicros) {}
    std::int64_t nowMicros() const override { return world_.nowMicros() + offset_; }
    int setMicros(std::int64_t utcMicros) override {
        if (refusal_ != 0) return refusal_;
        offset_ = utcMicros - world_.nowMicros();
        ++sets_;
        lastSetAtWorld_ = world_.nowMicros();
        return 0;
    }
    std::int64_t offsetMicros() const { return offset_; }
    int sets() const { return sets_; }
    std::int64_t lastSetAtWorld() const { return lastSetAtWorld_; }
    // Makes every later set fail with this errno (0: accept again), as an
    // unprivileged system clock would.
    void refuseSets(int err) { refusal_ = err; }

private:
    const WorldTime& world_;
    std::int64_t offset_;
    int sets_ = 0;
    std::int64_t lastSetAtWorld_ = 0;
    int refusal_ = 0;
};

// Real time read from CLOCK_REALTIME.
class RealWorldTime : public WorldTime {
public:
    std::int64_t nowMicros() const override;
};

// Real time paced by CLOCK_MONOTONIC from a chosen start.
class PacedWorldTime : public WorldTime {
public:
    explicit PacedWorldTime(std::int64_t startMicros);
    std::int64_t nowMicros() const override;

private:
    std::int64_t start_;
    std::int64_t monoStart_;
};

// A host clock (CLOCK_REALTIME, CLOCK_MONOTONIC) read in microseconds: the
// one reader every real time source and byte stamp uses.
std::int64_t readClockMicros(clockid_t id);

// The timespec of a time in microseconds since the epoch, to the
// microsecond: clock_settime takes nanoseconds, so a set keeps the
// fraction of its second. Times before the epoch count back from the
// second below them, as timespec requires (tv_nsec is never negative).
timespec timespecOfMicros(std::int64_t micros);

// The machine's real clock, set to the microsecond. Only main() without
// --simulate or --clock=virtual builds one.
class SystemClock : public UtcClock {
public:
    std::int64_t nowMicros() const override;
    int setMicros(std::int64_t utcMicros) override;
};

}  // namespace synclok
