// Offers to create KS360.DAT through the settings editor.
#include "settings/missing_file_screen.h"

#include "settings/script_file.h"
#include "shell/ending.h"
#include "shell/timing.h"

namespace synclok {
namespace {

// Below the two keys, inside the box.
constexpr int kNoteRow = 13;
constexpr int kNoteColumn = 5;
constexpr std::size_t kNoteRoom = 47;

// A file that vanished without a word looks like one that never was; the
// user should know it is kept and where.
std::string keptAsideNote() {
    return ("Damaged " + std::string(kScriptFileName) + " kept as " + std::string(kScriptBackupName))
        .substr(0, kNoteRoom);
}

// Where the file was looked for, and how to make it: a run under a timer
// has nobody to run the editor, so its administrator is told which file to
// copy there.
std::string notFoundNote(const RunRules& o) {
    std::string note = std::string(kScriptFileName) + " not found in " + o.workingDirectory + ": ";
    if (o.noScreen) note += "copy the default " + o.defaultScriptFile + " there, or ";
    return note + "run synclok there once to create it";
}

}  // namespace

Next keepScriptFileAside(Shell& sh, bool& scriptFileKeptAside) {
    // Still the trap's handling of the damage: if even this fails, the run
    // ends as any failure inside the trap does.
    sh.trap.whileHandling([&] { keepDamagedScriptFile(sh.files); });
    scriptFileKeptAside = true;
    return Next::MissingFileScreen;
}

Next missingFileScreen(Shell& sh, bool& scriptFileKeptAside, bool unattended) {
    ScreenBuffer& s = sh.screen();
    const ColourScheme& c = sh.colours;
    s.resetTextArea();
    drawBox(s, 9);
    setColours(s, c.normal);
    printAt(s, 6, 5, "A script (ASCII) file named 'KS360.DAT' must");
    printAt(s, 7, 5, "exist on the disk with 'SYNCLOK', or in the");
    printAt(s, 8, 5, "same directory as SYNCLOK.");
    // An automatic run has nobody to create the file: the notice is its
    // last screen, without the choices.
    if (unattended) {
        // Nobody at the keyboard can make or mend the file, and a call would
        // not change that: a unit should not restart into it.
        return endUnattendedRun(sh, scriptFileKeptAside ? keptAsideNote() : notFoundNote(sh.rules), kExitConfig);
    }
    setColours(s, c.alert);
    printAt(s, 10, 5, "Return");
    setColours(s, c.normal);
    s.print(" to create KS360.DAT file", true);
    setColours(s, c.alert);
    printAt(s, 11, 5, "Esc");
    setColours(s, c.normal);
    s.print(" to exit SYNCLOK");
    if (scriptFileKeptAside) {
        scriptFileKeptAside = false;
        setColours(s, c.alert);
        printAt(s, kNoteRow, kNoteColumn, keptAsideNote());
        setColours(s, c.normal);
    }
    for (;;) {
        std::string k = waitForKey(sh);
        if (k == "\r") return Next::SettingsEditor;
        if (key::isEsc(k)) return Next::ExitCleanly;
    }
}

}  // namespace synclok
