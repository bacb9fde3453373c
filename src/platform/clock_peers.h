// What stands beside the computer's clock: the time daemons a measurement
// can be handed to instead of a step, the kernel's word on whether one of
// them disciplines the clock now, and the hardware clock.
//
// The time set talks to these through the interfaces below, so a test
// hands in recorders and no test can reach a daemon, the kernel's clock
// state or /dev/rtc0. Only main builds the Linux ones.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/reference_sample.h"

namespace synclok {

// A daemon's reference clock that takes one sample a mark.
class ReferenceFeed {
public:
    virtual ~ReferenceFeed() = default;
    // Where the samples go, for the run's report: "chronyd at PATH".
    virtual std::string name() const = 0;
    // Hands one sample on. Throws RuntimeError with the cause when the
    // daemon cannot take it, e.g. "chronyd stopped reading at PATH".
    void send(const ReferenceSample& sample) { deliver(sample); }
    // How long after one sample the next may follow: a feed with a single
    // slot needs the daemon to have read the last one first.
    virtual std::int64_t leastSpacingMicros() const { return 0; }

protected:
    virtual void deliver(const ReferenceSample& sample) = 0;
};

class ClockSurroundings {
public:
    virtual ~ClockSurroundings() = default;
    // A daemon disciplines the clock (read only, never set).
    virtual bool daemonDisciplines() = 0;
    // Another source keeps the clock synchronized now, so a call is not
    // needed (read only; see keptSynchronized in kernel_clock.h).
    virtual bool keptSynchronized() = 0;
    // Writes the hardware clock; throws RuntimeError with the cause.
    virtual void writeHardwareClock(std::int64_t utcMicros) = 0;
};

// What the time set may reach beyond the clock: none of it in a run that
// keeps the computer clock in memory.
struct ClockPeers {
    std::vector<ReferenceFeed*> feeds;
    ClockSurroundings* surroundings = nullptr;
};

// The Linux ones: chronyd's SOCK socket, an NTP SHM segment, adjtimex and
// /dev/rtc0. The feeds throw RuntimeError at once when nobody would take
// their samples (no chronyd bound to the socket, an SHM segment no daemon
// has attached), so a run finds out before it dials.
std::unique_ptr<ReferenceFeed> makeChronySockFeed(const std::string& path);
std::unique_ptr<ReferenceFeed> makeNtpShmFeed(int unit);
std::unique_ptr<ClockSurroundings> makeSystemClockSurroundings();

}  // namespace synclok
