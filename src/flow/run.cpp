// The continuation loop at the top of the program.
#include "flow/run.h"

#include "flow/main_screen.h"
#include "flow/startup.h"
#include "modem/dial.h"
#include "modem/dialogue.h"
#include "settings/editor.h"
#include "settings/missing_file_screen.h"
#include "terminal/terminal.h"
#include "timeset/time_set.h"

namespace synclok {
namespace {

// Every move of the program: the one place a Next becomes an activity, and
// the one place that hands each activity its part of the program.
Next dispatch(Program& p, Next n) {
    Shell& sh = p.shell;
    State& st = p.state;
    switch (n) {
    case Next::StartupSequence: return startupSequence(sh, st.settings);
    case Next::CaptureReset: return captureReset(st.terminal);
    case Next::MainScreenEntry: return mainScreenEntry(sh, st.call, st.terminal, st.settings);
    case Next::DialService: return dialService(p.call());
    case Next::ServiceDialogue: return serviceDialogue(p.call());
    case Next::TimeSignalFraming: return timeSignalFraming(p.call());
    case Next::SetClock: return setClockFromSignal(p.timeSetCall());
    case Next::TimeSignalNotReceived: return timeSignalNotReceived(p.call());
    case Next::DeviceDisconnected: return deviceDisconnected(p.call());
    case Next::Identification: return identification(p.call());
    case Next::StoppedByUser: return stoppedByUser(p.call());
    case Next::OpenTerminal: return openTerminal(p.terminalSession());
    case Next::RunTerminal: return runTerminal(p.terminalSession());
    case Next::SettingsEditor: return settingsEditor(sh, st.settings, false);
    case Next::EditorAfterLoad: return settingsEditor(sh, st.settings, true);
    case Next::MissingFileScreen: return missingFileScreen(sh, st.scriptFileKeptAside, p.unattended());
    case Next::KeepScriptFileAside: return keepScriptFileAside(sh, st.scriptFileKeptAside);
    case Next::ExitCleanly: return exitCleanly(sh);
    case Next::End: break;
    }
    return Next::End;
}

}  // namespace

int run(Program& p) {
    Next n = programStart(p);
    while (n != Next::End) {
        try {
            n = dispatch(p, n);
        } catch (const Jump& j) {
            n = j.next;
        }
    }
    return programEnd(p.shell);
}

}  // namespace synclok
