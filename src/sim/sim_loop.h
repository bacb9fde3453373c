// The event loop of the simulated platform, and scripted keys.
//
// idleFor() moves fake time on to the next scheduled event of the serial
// device or the key script, or to its caller's deadline, whichever comes first, so a
// scenario of minutes runs in milliseconds, exactly and deterministically.
// Keys are scripted as a sequence: each entry waits for its moment (a
// delay after the previous entry, or text appearing on the screen) and is
// then pushed into the console's key queue. Ctrl-C interrupts, as a
// terminal's Ctrl-C does, unless the console takes it as a key.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/event_loop.h"
#include "platform/screen_buffer.h"
#include "platform/serial_port.h"
#include "platform/time_source.h"

namespace synclok {

// Thrown when a scenario runs past its fake-time limit: a hang in the
// program under test fails the test instead of hanging it.
struct SimTimeLimit : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class ScriptedKeys {
public:
    // The key, seconds after the previous entry was delivered (or after
    // the start for the first).
    ScriptedKeys& after(double seconds, std::string key);
    // The key, once the screen shows text, plus delay seconds.
    ScriptedKeys& when(std::string text, std::string key, double delaySeconds = 0);
    // Runs action (instead of typing a key) seconds after the previous
    // entry: a test looks at the screen at that moment.
    ScriptedKeys& look(double seconds, std::function<void()> action);
    // Runs action once the screen shows text.
    ScriptedKeys& lookWhen(std::string text, std::function<void()> action);
    bool empty() const { return entries_.empty(); }
    std::size_t pending() const { return entries_.size(); }

    // Delivers what is due at now; returns the time of the next timed
    // delivery, if one is known. Throws Terminated for an interrupting
    // Ctrl-C.
    std::int64_t deliver(std::int64_t now, ScreenBuffer& screen);

private:
    struct Entry {
        std::string key;
        std::int64_t delayMicros;
        std::string text;  // empty: purely timed
        std::int64_t dueAt = -1;
        std::function<void()> action;
    };
    std::deque<Entry> entries_;
    std::int64_t lastDelivery_ = -1;
};

class SimLoop : public EventLoop {
public:
    SimLoop(FakeTime& time, ScreenBuffer& screen, SerialPort& serial, ScriptedKeys& keys)
        : time_(time), screen_(screen), serial_(serial), keys_(keys) {}

    void idleFor(std::int64_t maxMicros) override;
    // Fake-time limit, measured from the first idle().
    void setLimitSeconds(double seconds) { limitMicros_ = static_cast<std::int64_t>(seconds * 1e6); }
    std::int64_t passes() const { return passes_; }

private:
    FakeTime& time_;
    ScreenBuffer& screen_;
    SerialPort& serial_;
    ScriptedKeys& keys_;
    std::int64_t limitMicros_ = 4 * 3600 * kMicros;
    std::int64_t start_ = -1;
    std::int64_t passes_ = 0;
};

}  // namespace synclok
