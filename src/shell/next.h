// The program's moves: every continuation point, and so its whole state
// diagram.
//
// Every activity ends by returning the next one; the error trap jumps to
// one by throwing Jump. Only the top level's dispatch turns a value into
// the activity it names, so no activity calls another and what can follow
// what reads here and in dispatch alone. Data handed from one activity to
// the next lives in the state they share.
#pragma once

namespace synclok {

enum class Next {
    StartupSequence,        // existence test, settings, title pause: every return through the script file
    CaptureReset,           // capture off and emptied, then the main screen
    MainScreenEntry,        // dials at once when automatic or redialling, else the main screen and its key
    DialService,            // opens the modem, dials numberToDial and waits for the carrier
    ServiceDialogue,        // the connected banner, then the time signal or the identification
    TimeSignalFraming,      // reads the time service's lines, within one window, for one to set the clock by
    SetClock,               // the accepted time line: the wait for its mark, the set, the report
    TimeSignalNotReceived,  // the notice of a time signal that did not come, then the call's end
    DeviceDisconnected,     // the modem's device vanished during a call: its failure notice, no redial
    Identification,         // the information service's sign-on, then the terminal
    StoppedByUser,          // Esc during a call: hang up, no more redials, back to the main screen
    OpenTerminal,           // the manual terminal from the main screen: opens the modem first
    RunTerminal,            // the manual terminal on a call already in progress
    SettingsEditor,         // the settings editor from the main screen or the missing-file screen
    EditorAfterLoad,        // the settings editor when the script file could not be read
    MissingFileScreen,      // no usable script file: create one or leave
    KeepScriptFileAside,    // a damaged script file moved aside, then the missing-file screen
    ExitCleanly,            // Esc's way out: a cleared plain screen and status 0
    End                     // the run ends with RunEnding::exitStatus
};

// Thrown by the error trap to leave the activity in progress and continue
// at a point.
struct Jump {
    Next next;
};

}  // namespace synclok
