// A time-daemon feed that keeps every sample it is handed, or refuses them
// as a daemon that is not listening would.
#pragma once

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

}  // namespace synclok::testing
