// A Program on fake time for the fuzz targets, built on the tests' simulated
// world (tests/support/sim_world.h): a serial port that delivers
// the fuzzer's bytes at the fake times the input asks for, in-memory files,
// a silent speaker and the simulated event loop.
//
// The input's byte stream is read as: 0xFF followed by a byte n is a
// control (n < 0x80: a gap of n quarter seconds; n == 0x80: a key event the
// target gives its own meaning; any other n: the data byte n); every other
// byte is a data byte. Data bytes arrive one character time (1200 bit/s)
// apart, or all at once in burst mode, where the 64 KiB receive buffer can
// overflow. The stream's time stops at half an hour: whatever comes later
// arrives at that moment, as one burst.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "flow/program.h"
#include "platform/files.h"
#include "platform/port_core.h"
#include "platform/screen_buffer.h"
#include "platform/serial_port.h"
#include "platform/speaker.h"
#include "platform/time_source.h"
#include "sim/sim_loop.h"
#include "support/core_port.h"
#include "support/sim_world.h"

namespace synclok::fuzz {

inline constexpr std::int64_t kByteMicros = 8333;
inline constexpr std::uint8_t kControl = 0xFF;
inline constexpr std::uint8_t kKeyEvent = 0x80;
// The latest moment the stream can name. A large input asks for far more
// (a gap of nearly 32 s costs two bytes), and a run past the rig's hour of
// fake time counts as a hang; the other half hour is the targets' room for
// the waits and the closing that follow the last byte.
inline constexpr std::int64_t kTimelineLimitMicros = 1800LL * 1'000'000;
// The world's hour of fake time is twice what any input can ask for: a
// target that passes it has found a hang.
static_assert(2 * kTimelineLimitMicros <= static_cast<std::int64_t>(testing::SimWorld::kLimitSeconds * 1e6));

// The parsed byte stream: bytes at their arrival times, key events at theirs.
struct Timeline {
    std::multimap<std::int64_t, std::uint8_t> bytes;  // micros after the start
    std::vector<std::int64_t> keyEvents;              // micros after the start
    std::int64_t end = 0;                             // after the last byte or gap
};

// Reads the stream format described above.
inline Timeline parseTimeline(const std::uint8_t* data, std::size_t size, bool burst) {
    Timeline t;
    std::int64_t now = 0;
    for (std::size_t i = 0; i < size; ++i) {
        std::uint8_t b = data[i];
        if (b == kControl && i + 1 < size) {
            std::uint8_t n = data[++i];
            if (n < kKeyEvent) {
                now = std::min<std::int64_t>(now + n * 250'000, kTimelineLimitMicros);
                continue;
            }
            if (n == kKeyEvent) {
                t.keyEvents.push_back(now);
                continue;
            }
            b = n;
        }
        if (!burst) now = std::min(now + kByteMicros, kTimelineLimitMicros);
        t.bytes.emplace(now, b);
    }
    t.end = now;
    return t;
}

// A port that plays a Timeline from the moment it is made. Its buffer,
// bound and errors are the real port's (PortCore): a burst overflows it as
// a UART would, and bytes due while it is closed are lost.
class TimelinePort : public testing::CorePort {
public:
    TimelinePort(const WorldTime& world, Timeline t) : world_(world), start_(world.nowMicros()), t_(std::move(t)) {}

    void onWrite(std::string_view b) override { written += b.size(); }
    bool carrier() override { return true; }
    void pump() override {
        const std::int64_t now = world_.nowMicros() - start_;
        while (!t_.bytes.empty() && t_.bytes.begin()->first <= now) {
            const char byte = static_cast<char>(t_.bytes.begin()->second);
            core_.receive(std::string_view(&byte, 1), worldByteTime(world_.nowMicros()));
            t_.bytes.erase(t_.bytes.begin());
        }
    }
    std::optional<std::int64_t> nextEvent() const override {
        if (t_.bytes.empty()) return std::nullopt;
        return start_ + t_.bytes.begin()->first;
    }
    // True once every byte has been delivered and taken.
    bool drained() const { return t_.bytes.empty() && core_.buffered() == 0; }

    std::size_t written = 0;

private:
    const WorldTime& world_;
    std::int64_t start_;
    Timeline t_;
};

// A Program on the tests' simulated world, on fake time that starts at a
// fixed date (or at the one given: the port plays its timeline from there),
// with the timeline's port and a silent speaker.
struct Rig {
    explicit Rig(Timeline t = {}, std::int64_t start = kStart)
        : world(start), port(world.time, std::move(t)), program(world.build({.port = &port, .speaker = &speaker})) {}

    static constexpr std::int64_t kStart = 676'999'800LL * kMicros;  // 1991-06-15 15:30 UTC

    testing::SimWorld world;
    SilentSpeaker speaker;
    TimelinePort port;
    Program& program;
    ScreenBuffer& screen = world.screen;
    ScriptedKeys& keys = world.keys;
    MemoryFiles& files = world.files;
};

}  // namespace synclok::fuzz
