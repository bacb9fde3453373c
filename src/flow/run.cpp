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

// Every move of the program: the one place a Next becomes an activity.
Next dispatch(Program& p, Next n) {
    switch (n) {
    case Next::StartupSequence: return startupSequence(p);
    case Next::CaptureReset: return captureReset(p);
    case Next::MainScreenEntry: return mainScreenEntry(p);
    case Next::DialService: return dialService(p);
    case Next::ServiceDialogue: return serviceDialogue(p);
    case Next::TimeSignalFraming: return timeSignalFraming(p);
    case Next::SetClock: return setClockFromSignal(p);
    case Next::TimeSignalNotReceived: return timeSignalNotReceived(p);
    case Next::Identification: return identification(p);
    case Next::StoppedByUser: return stoppedByUser(p);
    case Next::OpenTerminal: return openTerminal(p);
    case Next::RunTerminal: return runTerminal(p);
    case Next::SettingsEditor: return settingsEditor(p, false);
    case Next::EditorAfterLoad: return settingsEditor(p, true);
    case Next::MissingFileScreen: return missingFileScreen(p);
    case Next::KeepScriptFileAside: return keepScriptFileAside(p);
    case Next::ExitCleanly: return exitCleanly(p);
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
    return programEnd(p);
}

}  // namespace synclok
