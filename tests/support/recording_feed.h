// A time-daemon feed that keeps every sample it is handed, or refuses them
// as a daemon that is not listening would, from the first sample or after
// a number of them, as a daemon that stops reading does; and the clock's
// surroundings with the kernel's answers set by the test and the hardware
// clock's writes recorded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock_peers.h"
#include "platform/runtime_error.h"

namespace synclok::testing {

class RecordingFeed final : public ReferenceFeed {
public:
    std::string name() const override { return "chronyd at /run/test.sock"; }
    std::vector<ReferenceSample> samples;
    bool refuse = false;
    // Takes this many samples, then stops reading.
    std::optional<std::size_t> stopAfter;

protected:
    void deliver(const ReferenceSample& s) override {
        if (refuse) throw RuntimeError(kDeviceIoError, "chronyd not listening on /run/test.sock: Connection refused");
        if (stopAfter && samples.size() >= *stopAfter)
            throw RuntimeError(kDeviceIoError, "chronyd stopped reading at /run/test.sock");
        samples.push_back(s);
    }
};

class FakeSurroundings final : public ClockSurroundings {
public:
    bool daemonDisciplines() override { return disciplined; }
    bool keptSynchronized() override {
        ++kernelReads;
        return synchronized;
    }
    void writeHardwareClock(std::int64_t utcMicros) override { rtcWrites.push_back(utcMicros); }
    bool disciplined = false;
    bool synchronized = false;
    int kernelReads = 0;
    std::vector<std::int64_t> rtcWrites;
};

}  // namespace synclok::testing
