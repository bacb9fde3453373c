// The event loop of a run without a terminal: only the serial line is
// waited on. There is no keyboard, so no key ever arrives, and nothing is
// rendered. A termination signal ends the wait by throwing Terminated.
#pragma once

#include "platform/event_loop.h"
#include "platform/serial_port.h"
#include "platform/time_source.h"

namespace synclok {

class HeadlessLoop final : public EventLoop {
public:
    HeadlessLoop(SerialPort& serial, const WorldTime& world) : serial_(serial), world_(world) {}
    void idleFor(std::int64_t maxMicros) override;

private:
    SerialPort& serial_;
    const WorldTime& world_;
    bool serialHung_ = false;  // a hung-up descriptor is left out of the wait, as live
};

}  // namespace synclok
