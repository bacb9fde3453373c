// A time-daemon feed that keeps every sample it is handed, or refuses them
// as a daemon that is not listening would; and the clock's surroundings
// with the kernel's answers set by the test and the hardware clock's
// writes recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock_peers.h"
#include "platform/runtime_error.h"

namespace synclok::testing {

class RecordingFeed final : public ReferenceFeed {
public:
    std::string name() const override { return "chronyd at /run/test.sock"; }
    void send(const ReferenceSample& s) override {
        if (refuse) throw RuntimeError(kDeviceIoError, "chronyd not listening on /run/test.sock: Connection refused");
        samples.push_back(s);
    }
    std::vector<ReferenceSample> samples;
    bool refuse = false;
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
