// A bench for the simulated modem: fake time, the modem, and a loop that
// jumps from event to event, pumps, and records every received byte with
// the world time at which it became readable and the stamp the port gave it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/time_source.h"
#include "settings/settings.h"
#include "sim/sim_modem.h"

namespace synclok::testing {

// 1991-06-15 15:30:44 UTC, in seconds since the Unix epoch.
inline constexpr std::int64_t k153044 = 676999844;
inline constexpr std::int64_t kSecond = kMicros;
inline constexpr std::int64_t kChar = kCharMicros;

struct Arrival {
    char byte;
    std::int64_t at;
    bool operator==(const Arrival&) const = default;
};

class SimRig {
public:
    // The modem answers the program's own numbers, as it does in a run.
    explicit SimRig(std::int64_t startMicros = (k153044 - 14) * kSecond + 250'000) : time(startMicros) {
        const Settings settings;
        modem.setServices(settings.timeNumber, settings.infoNumber);
    }

    std::int64_t now() const { return time.nowMicros(); }

    // Opens the port the way the program does.
    void open() { modem.open("/dev/ttyS0", LineParameters{}); }

    // Writes at the present moment.
    void send(const std::string& bytes) { modem.write(bytes); }

    // Runs the loop up to world time end, reading everything that arrives.
    void runUntil(std::int64_t end) {
        for (long pass = 0; pass < 20'000'000; ++pass) {
            modem.pump();
            if (modem.isOpen())
                while (modem.waiting() > 0) {
                    got.push_back({static_cast<char>(modem.readByte()), now()});
                    stamps.push_back(modem.lastByteTime());
                }
            if (now() >= end) return;
            if (coarseStep > 0) {
                time.advanceTo(std::min(now() + coarseStep, end));
                continue;
            }
            auto next = modem.nextEvent();
            if (next && *next <= now()) {
                ADD_FAILURE() << "nextEvent() " << *next << " not after now " << now();
                return;
            }
            time.advanceTo(next ? std::min(*next, end) : end);
        }
        ADD_FAILURE() << "loop did not reach its end";
    }
    void runFor(std::int64_t micros) { runUntil(now() + micros); }

    // Everything received, or what came from index `from` on.
    std::string text(std::size_t from = 0) const {
        std::string out;
        for (std::size_t i = from; i < got.size(); ++i) out += got[i].byte;
        return out;
    }
    // Index of the first arrival of `needle` at or after `from`, or -1.
    long find(const std::string& needle, std::size_t from = 0) const {
        const std::size_t at = text().find(needle, from);
        return at == std::string::npos ? -1 : static_cast<long>(at);
    }

    // Dials and runs until the service has started (ring plus start delay)
    // and a second has passed; returns the world time of the connect.
    std::int64_t connectTo(const std::string& number) {
        send("ATDT" + number + "\r");
        const std::int64_t connectAt = now() + modem.faults.ringDelay;
        runUntil(connectAt + modem.faults.serviceStartDelay + kSecond);
        return connectAt;
    }

    FakeTime time;
    SimModem modem{time};
    // Nonzero: pump at this fixed step instead of at each event, as a
    // slow live loop would.
    std::int64_t coarseStep = 0;
    std::vector<Arrival> got;
    std::vector<ByteTime> stamps;  // one for each of got
};

}  // namespace synclok::testing
