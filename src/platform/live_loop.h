// The event loop of a live run: waiting on the keyboard and the serial line.
//
// idle() first brings the screen up to date with what the program drew,
// then sleeps in poll() until a key or a serial byte arrives, the next
// event of a simulated device is due, or its caller's deadline passes, and then moves what
// arrived into the program's own queues (keys into the console, bytes into
// the port's receive buffer). Because the
// input is taken out of the descriptors at once, a key or byte that nobody
// has read yet never wakes poll() again, so waiting loops neither spin nor
// miss input. A termination signal ends the wait by throwing Terminated.
#pragma once

#include "platform/curses_console.h"
#include "platform/event_loop.h"
#include "platform/serial_port.h"
#include "platform/time_source.h"

namespace synclok {

class LiveLoop : public EventLoop {
public:
    // The loop serves this console and port; world is the time base of the
    // port's scheduled events.
    LiveLoop(CursesConsole& console, SerialPort& serial, const WorldTime& world);

    // One pass: render, wait at most maxMicros (up to a second), take in
    // keys and bytes; throws Terminated after SIGINT, SIGTERM, SIGHUP or SIGQUIT, or
    // when the keyboard's terminal hung up.
    void idleFor(std::int64_t maxMicros) override;

    // How long a short pass (idle()) waits at most, in milliseconds.
    static constexpr int kMaxWaitMs = 10;

    // How long the next pass may wait: limitMs, or less when the port's
    // next scheduled event is due sooner (rounded up to whole ms).
    int waitMs(int limitMs = kMaxWaitMs) const;

private:
    CursesConsole& console_;
    SerialPort& serial_;
    const WorldTime& world_;
    int resizeFd_;  // readable after a window resize
    // A hung-up serial descriptor stays "ready" for ever; it is left out of
    // the wait until it recovers, and pump() still runs every pass.
    bool serialHung_ = false;
};

}  // namespace synclok
