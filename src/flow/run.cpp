// The continuation loop at the top of the program.
#include "shell/program.h"

#include "modem/dial.h"
#include "settings/editor.h"
#include "settings/missing_file_screen.h"
#include "flow/main_screen.h"
#include "flow/startup.h"
#include "terminal/terminal.h"

namespace synclok {

Program::Program(Platform platformIn, Options optionsIn)
    : platform(platformIn), options(std::move(optionsIn)), clock(platform.utc), modem(platform.serial), trap(*this) {
    modem.setDevicePaths(options.com1, options.com2);
}

namespace {

Next dispatch(Program& p, Next n) {
    switch (n) {
    case Next::StartupSequence: return startupSequence(p);
    case Next::CaptureReset: return captureReset(p);
    case Next::MainScreenEntry: return mainScreenEntry(p);
    case Next::DialService: return dialService(p);
    case Next::OpenTerminal: return openTerminal(p);
    case Next::RunTerminal: return runTerminal(p);
    case Next::SettingsEditor: return settingsEditor(p, false);
    case Next::EditorAfterLoad: return settingsEditor(p, true);
    case Next::MissingFileScreen: return missingFileScreen(p);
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
            if (j.next == Next::End) return j.exitStatus;
            n = j.next;
        }
    }
    return 0;
}

}  // namespace synclok
