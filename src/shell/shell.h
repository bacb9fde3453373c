// What every activity is handed: the platform's pieces it may use, the
// options, the error trap, the screen's colours, the last key and how the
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
#include "platform/screen_buffer.h"
#include "platform/speaker.h"
#include "shell/error_trap.h"
#include "shell/next.h"
#include "shell/options.h"
#include "shell/recovery.h"
#include "shell/screen.h"

namespace synclok {

// How the run ends: its exit status, the kept last screen (false only for
// Esc's clean exit), a message for standard error after the terminal is
// restored, and the automatic time set's result line for standard output.
struct RunEnding {
    int exitStatus = 0;
    bool keepScreenAtExit = true;
    std::string exitMessage;
    std::string resultLine;
};

class Shell {
public:
    Shell(ScreenBuffer& console, EventLoop& loop, Speaker& speaker, Files& files, ComputerClock& clock,
          const MonotonicClock& monotonic, const Options& options, Recovery& recovery)
        : console(console), loop(loop), speaker(speaker), files(files), clock(clock), monotonic(monotonic),
          options(options), trap(*this, recovery), recovery_(recovery) {}
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    ScreenBuffer& screen() { return console; }
    // A pass of a loop that has nothing to do by time for maxMicros: the
    // deadline of the next thing it watches, so that a wait wakes for what
    // arrives and for what is due, never on a tick.
    void idleFor(std::int64_t maxMicros) { loop.idleFor(maxMicros); }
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
    const Options& options;
    ErrorTrap trap;

    // Chosen once at start-up.
    ColourScheme colours = kColourDisplay;
    // The key that ended the last wait for one, which the next activity may
    // still act on (Esc during the dial's carrier wait).
    std::string lastKey;
    RunEnding ending;

private:
    Recovery& recovery_;
};

}  // namespace synclok
