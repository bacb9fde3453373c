// Placeholders for the activities still being built: each returns to the
// main-screen entry.
#include "modem/dial.h"
#include "settings/editor.h"
#include "terminal/terminal.h"

namespace synclok {

Next dialService(Program&) { return Next::MainScreenEntry; }
Next openTerminal(Program&) { return Next::MainScreenEntry; }
Next runTerminal(Program&) { return Next::MainScreenEntry; }
Next settingsEditor(Program&, bool) { return Next::StartupSequence; }

}  // namespace synclok
