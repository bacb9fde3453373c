// The program: its platform and its state.
//
// One Program holds references to the outside world and one State. Every
// activity takes it and returns the next continuation point (shell/next.h);
// the top level (flow/run.h) loops over them. There are no globals: a test
// builds a Program on the simulated platform and runs a whole scenario.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "modem/call_state.h"
#include "modem/channel.h"
#include "platform/computer_clock.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/monotonic_clock.h"
#include "platform/screen_buffer.h"
#include "platform/serial_port.h"
#include "platform/speaker.h"
#include "settings/settings.h"
#include "shell/error_trap.h"
#include "shell/next.h"
#include "shell/options.h"
#include "shell/screen.h"
#include "terminal/terminal_state.h"
#include "timeset/values.h"

namespace synclok {

struct Platform {
    ScreenBuffer& console;
    SerialPort& serial;
    UtcClock& utc;
    Speaker& speaker;
    Files& files;
    EventLoop& loop;
    // The clock the serial port stamps its bytes on: what intervals from a
    // received byte are measured with.
    const MonotonicClock& monotonic;
};

struct State {
    ColourScheme colours = kColourDisplay;
    Settings settings;

    CallState call;
    TerminalState terminal;
    std::string lastKey;
    std::int16_t utcHourOffset = 0;
    std::string deviceString;  // formed by every openModem

    TimeSignal signal;
    TimeSetValues timeSet;
    // The framing window's start: a line that could not be timed sends the
    // framing back to read on within the same window.
    std::int32_t framingStart = 0;
    bool clockSet = false;         // this run set the clock at least once
    double correctionSeconds = 0;  // of the last successful set
    bool scriptFileKeptAside = false;  // the missing-file screen's next showing says so

    // How the run ends: its exit status, the kept last screen (false only
    // for Esc's clean exit), a message for standard error after the
    // terminal is restored, and the automatic time set's result line for
    // standard output.
    int exitStatus = 0;
    bool keepScreenAtExit = true;
    std::string exitMessage;
    std::string resultLine;
};

class Program {
public:
    Program(Platform platform, Options options);

    ScreenBuffer& screen() { return platform.console; }
    void idle() { platform.loop.idle(); }
    // A pass of a loop that has nothing to do by time for maxMicros.
    void idleFor(std::int64_t maxMicros) { platform.loop.idleFor(maxMicros); }
    // Closes every open file: the modem channel (the program's only file
    // held open between steps).
    void closeAllFiles() {
        modem.close();
        state.call.carrierSeen = false;  // closing hangs up
    }

    Platform platform;
    Options options;
    ComputerClock clock;
    ModemChannel modem;
    State state;
    ErrorTrap trap;
};

}  // namespace synclok
