// The whole program: its platform and all of its state.
//
// One Program holds references to the outside world, the shell every
// activity shares and each folder's own state. It sits in the top folder
// because it names them all; every activity below is handed only the part
// it works on (shell/shell.h, modem/call.h, ...), and the top level
// (flow/run.h) hands the parts out. There are no globals: a test builds a
// Program on the simulated platform and runs a whole scenario.
#pragma once

#include "modem/call.h"
#include "modem/call_state.h"
#include "modem/channel.h"
#include "platform/clock_peers.h"
#include "platform/computer_clock.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/monotonic_clock.h"
#include "platform/realtime.h"
#include "platform/screen_buffer.h"
#include "platform/serial_port.h"
#include "platform/speaker.h"
#include "settings/settings.h"
#include "shell/recovery.h"
#include "shell/run_rules.h"
#include "shell/shell.h"
#include "terminal/terminal.h"
#include "terminal/terminal_state.h"
#include "timeset/time_set.h"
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
    // The daemons and clocks beside the computer clock; none when absent.
    const ClockPeers* peers = nullptr;
    // Real-time priority for the marks; none when absent.
    Realtime* realtime = nullptr;
};

// Each folder's state, held here and handed to that folder's activities.
struct State {
    Settings settings;
    CallState call;
    TerminalState terminal;
    TimeSetState timeSet;
    bool scriptFileKeptAside = false;  // the missing-file screen's next showing says so
};

inline const ClockPeers kNoPeers{};

class Program final : public Recovery {
public:
    Program(Platform platform, RunRules rules);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Every state as a fresh start finds it.
    void resetState();

    // The parts the activities are handed.
    Call call() { return {{shell, modem}, state.call, state.settings}; }
    TerminalSession terminalSession() { return {call(), state.terminal}; }
    TimeSetCall timeSetCall() { return {call(), state.timeSet, platform.peers ? *platform.peers : kNoPeers}; }

    // What the shell's trap asks of the modem channel and the call.
    void closeAllFiles() override;
    void resetModem() override;
    bool canReopen() const override;
    void reopenModem() override;
    bool deviceVanished() const override;
    bool unattended() const override;
    bool takeRedial() override;

    Platform platform;
    RunRules rules;
    ComputerClock clock;
    ModemChannel modem;
    Shell shell;
    State state;
};

}  // namespace synclok
