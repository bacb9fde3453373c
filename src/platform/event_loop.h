// Waiting for the next thing to happen.
//
// Every polling loop of the program calls idleFor() once per pass with the
// deadline of the next thing it watches by time. Live, it is poll() on the
// keyboard and the serial descriptor until then (a second at most), moving
// what arrived into the console's key queue and the port's receive buffer,
// so the program neither spins, nor misses input, nor wakes on a tick. In
// tests, fake time moves on to the next scheduled event.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/serial_port.h"

namespace synclok {

// A short pass: what a loop that only drains its queues waits at most.
inline constexpr std::int64_t kIdleMicros = 10'000;

class EventLoop {
public:
    virtual ~EventLoop() = default;
    // One pass: waits at most kIdleMicros for something to happen.
    void idle() { idleFor(kIdleMicros); }
    // One pass for a loop that knows nothing it watches by time can change
    // before maxMicros: keys and serial bytes still end the wait at once,
    // so only the number of empty passes changes.
    virtual void idleFor(std::int64_t maxMicros) = 0;
};

// How long, in whole milliseconds rounded down and at most limitMs, a
// pass may leave the port's descriptor out of its wait while the port lets
// bytes gather; 0 when it is to be watched.
inline int gatheringMs(const SerialPort& port, int limitMs) {
    const auto micros = port.gatherForMicros();
    if (!micros) return 0;
    return static_cast<int>(std::min<std::int64_t>(*micros / 1000, limitMs));
}

// Thrown by idle() when SIGINT, SIGTERM, SIGHUP or SIGQUIT arrived: the program
// unwinds, restores the terminal and closes the port.
struct Terminated {
    int signal;
};

}  // namespace synclok
