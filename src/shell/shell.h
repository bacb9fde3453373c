// What every activity is handed: the platform's pieces it may use, the
// run rules, the error trap, the screen's colours, the last key and how the
// run ends.
//
// An activity takes this and, next to it, only the state of its own folder
// it works on; the whole program, which holds everything, sits in the top
// folder and hands each activity its part.
#pragma once

#include <cstdint>
#include <string>

#include "platform/computer_clock.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/monotonic_clock.h"
#include "platform/realtime.h"
#include "platform/screen_buffer.h"
#include "platform/speaker.h"
#include "shell/ending.h"
#include "shell/error_trap.h"
#include "shell/next.h"
#include "shell/recovery.h"
#include "shell/run_rules.h"
#include "shell/screen.h"

namespace synclok {

class Shell {
public:
    Shell(ScreenBuffer& console, EventLoop& loop, Speaker& speaker, Files& files, ComputerClock& clock,
          const MonotonicClock& monotonic, const RunRules& rules, Recovery& recovery)
        : console(console), loop(loop), speaker(speaker), files(files), clock(clock), monotonic(monotonic),
          rules(rules), trap(*this, recovery), recovery_(recovery) {
        resetEnding();
    }
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    ScreenBuffer& screen() { return console; }
    // A pass of a loop that has nothing to do by time for maxMicros: the
    // deadline of the next thing it watches, so that a wait wakes for what
    // arrives and for what is due, never on a tick. The screen hears of
    // the wait first, so a line drawn before it is written out then.
    void idleFor(std::int64_t maxMicros) {
        console.waiting();
        loop.idleFor(maxMicros);
    }
    // Closes every open file: the modem channel, which hangs up.
    void closeAllFiles() { recovery_.closeAllFiles(); }

    ScreenBuffer& console;
    EventLoop& loop;
    Speaker& speaker;
    Files& files;
    ComputerClock& clock;
    // What intervals from a received byte are measured on: the clock the
    // serial port stamps its bytes on.
    const MonotonicClock& monotonic;
    const RunRules& rules;
    ErrorTrap trap;
    // What the waits for marks ask real-time priority of; null: none asked.
    Realtime* realtime = nullptr;

    // Chosen once at start-up.
    ColourScheme colours = kColourDisplay;
    // The key that ended the last wait for one, which the next activity may
    // still act on (Esc during the dial's carrier wait).
    std::string lastKey;
    RunEnding ending;
    // A fresh ending for a new run, of the kind the rules ask for.
    void resetEnding() {
        ending = RunEnding{};
        ending.kind = rules.kind;
        ending.result.service = rules.service;
    }

private:
    Recovery& recovery_;
};

}  // namespace synclok
