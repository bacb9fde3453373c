// A serial device that delivers scripted bytes at scripted fake times and
// records what the program writes. Being open, the receive buffer and its
// bound, a vanished device and every error are the real port's own
// (PortCore), so a test on a script meets the line the program meets.
#pragma once

#include <cerrno>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "platform/serial_port.h"
#include "support/core_port.h"
#include "platform/time_source.h"

namespace synclok::testing {

class ScriptPort : public CorePort {
public:
    explicit ScriptPort(const WorldTime& world) : world_(world), start_(world.nowMicros()) {}

    // Bytes that arrive seconds after the port was made.
    ScriptPort& at(double seconds, std::string bytes) {
        script_.emplace(std::llround(seconds * 1e6), std::move(bytes));
        return *this;
    }

    void onWrite(std::string_view b) override { sent += b; }
    // Carrier as the test sets it; a vanished device raises instead.
    bool carrier() override {
        if (core_.broken()) core_.raiseBroken();
        return carrierOn;
    }
    // Scripted bytes that are due arrive, stamped with the moment they are
    // taken in, as a tty stamps them; on a closed port they are lost.
    void pump() override {
        std::int64_t now = elapsed();
        while (!script_.empty() && script_.begin()->first <= now) {
            core_.receive(script_.begin()->second, worldByteTime(world_.nowMicros()));
            script_.erase(script_.begin());
        }
        // Every due byte is in: what comes next came after this look.
        core_.sawQuiet(world_.nowMicros());
    }
    std::optional<std::int64_t> nextEvent() const override {
        if (script_.empty()) return std::nullopt;
        return start_ + script_.begin()->first;
    }

    // The device goes away now, as a hung-up tty does: what is buffered
    // stays readable, then every use raises 57.
    void vanish() { core_.markBroken(EIO); }
    // Received bytes dropped because the buffer was full.
    std::size_t overruns() const { return core_.overruns(); }

    // The readers' word on gathering: each non-zero spare count given.
    void allowGathering(int spareBytes) override {
        if (spareBytes != 0) sparesAllowed.push_back(spareBytes);
    }
    std::vector<int> sparesAllowed;
    std::string sent;
    bool carrierOn = false;

private:
    std::int64_t elapsed() const { return world_.nowMicros() - start_; }
    const WorldTime& world_;
    std::int64_t start_;
    std::multimap<std::int64_t, std::string> script_;
};

}  // namespace synclok::testing
