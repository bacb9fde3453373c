// The settings editor: the field input and the three screens that walk
// the user through the editable settings, ending in the save.
//
// Every change goes straight into the settings record; only the save at
// the end makes it permanent, and there is no way out but through it. The
// save continues at the start-up sequence, so the file just written is read
// back at once and the main screen shows what is really on disk. A save
// the disk or the directory refuses brings back the last screen with the
// trap's notice below it and the edits kept: a key saves again, and Esc
// gives the save up (the start-up then reads what is on disk).
#include "settings/editor.h"

#include <array>
#include <string>

#include "settings/script_file.h"
#include "shell/text_forms.h"
#include "shell/timing.h"

namespace synclok {
namespace {

// One field of the first screen and how its entry is taken.
struct EditorField {
    std::string Settings::*value;
    std::string_view heading;
    int headingRow;
    int currentRow;
    int maxLength;
    std::string_view allowedCharacters;
    bool upperCase;
    bool acceptOnFull;
    std::string_view promptText;
    bool isPort;  // stored as "COM" + entry + ":"
};

// ---- Screen texts -------------------------------------------------------

constexpr std::string_view kTextPrompt = "Enter new string..(Return for no change)";
constexpr std::string_view kPortPrompt = "Enter new number 1 or 2 ..(Return for no change)";
constexpr std::string_view kPortDigits = "12";

// kAcceptedCharacters is constant-initialised, so it is in place before
// this table is built.
const std::array<EditorField, 5> kFields{{
    {&Settings::idString, "IDENTIFICATION STRING - (All Caps)", 3, 6, 70, kAcceptedCharacters, true, false,
     kTextPrompt, false},
    {&Settings::wakeUpString, "MODEM WAKE-UP STRING - (Resets Modem)", 8, 9, 40, kAcceptedCharacters, true, false,
     kTextPrompt, false},
    {&Settings::setUpString, "MODEM SET-UP STRING - (Sets modem defaults)", 11, 12, 40, kAcceptedCharacters, true,
     false, kTextPrompt, false},
    {&Settings::dialString, "MODEM DIAL STRING - (Incl Long Distance access codes)", 15, 16, 40,
     kAcceptedCharacters, true, false, kTextPrompt, false},
    {&Settings::serialDevice, "COMMUNICATIONS PORT NUMBER (COM1 to COM2)", 18, 19, 1, kPortDigits, false, true,
     kPortPrompt, true},
}};

// Printed under the identification heading, one line each.
constexpr std::array<std::string_view, 2> kIdentificationHelp{
    "Form - 'YOUR NAME/COMPANY INITIALS/CITY STATE'",
    "Example - JJ SMITH/A.B.C./ANYTOWN US",
};

constexpr std::string_view kCurrent = "Current: ";
constexpr std::string_view kPortPrefix = "COM";
constexpr std::string_view kPortSuffix = ":";

constexpr std::array<PlacedText, 6> kCountdownScreen{{
    {5, 4, "Some Computers set Seconds to Zero anytime the"},
    {6, 4, "time is set.  (AT&T-Olivetti..)"},
    {7, 4, "If your machine is of this type, or if you are"},
    {8, 4, "not sure - answer 'Y' to the following."},
    {9, 4, "([Enter] for no change)"},
    {11, 2, "Does your Computer need 'Zero' seconds setting ? (Y/N)"},
}};
constexpr PlacedText kCountdownCurrent{12, 2, "Current: Countdown Delay is "};
// Both states are ten characters wide, so either overwrites the other.
constexpr std::string_view kCountdownActive = "ACTIVE    ";
constexpr std::string_view kCountdownNotActive = "NOT ACTIVE";

constexpr int kStandardBoxRows = 15;
constexpr std::array<PlacedText, 8> kStandardScreen{{
    {6, 8, "Press Number of Time-Standard you Desire"},
    {7, 2, "_________________________________________________"},
    {9, 8, "STANDARD              DAYLIGHT"},
    {11, 5, "1) Eastern             2) Eastern"},
    {13, 5, "3) Central             4) Central"},
    {15, 5, "5) Mountain            6) Mountain"},
    {17, 5, "7) Pacific             8) Pacific"},
    {19, 5, "   0) - Zulu - Universal Time"},
}};
constexpr PlacedText kStandardCurrent{3, 6, "Current: "};
// Below the box: a refused save's notice, its report and then its cause.
constexpr int kRefusedSaveRow = 23;

// ---- Entry area and keys ------------------------------------------------

constexpr int kPromptRow = 24;
constexpr int kBarRow = 25;
constexpr int kBlankWidth = 79;
constexpr char kBarCharacter = '\xB2';
constexpr std::string_view kBarRestore = "\x1D\xB2\x1D";  // left, bar, left
constexpr int kFirstReturnedScanCode = 17;
constexpr int kLastReturnedScanCode = 83;

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// Only a to z change, so a scan code or a code page 437 letter keeps its
// byte.
void toCapitals(std::string& k) {
    for (char& c : k)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

void prepareEntryArea(ScreenBuffer& s, const FieldParameters& params) {
    printAt(s, kPromptRow, 1, blanks(kBlankWidth));
    printAt(s, kBarRow, 1, blanks(kBlankWidth));
    printAt(s, kPromptRow, 1, params.promptText);
    printAt(s, kBarRow, 1, std::string(static_cast<std::size_t>(params.maxLength), kBarCharacter));
    s.locate(s.row(), s.column() - params.maxLength);
}

FieldParameters parametersOf(const EditorField& f) {
    return FieldParameters{f.maxLength, f.promptText, f.allowedCharacters, f.upperCase, f.acceptOnFull};
}

// ---- The three screens --------------------------------------------------

void editField(Shell& sh, Settings& settings, const EditorField& f) {
    ScreenBuffer& s = sh.screen();
    std::string& value = settings.*f.value;
    printAt(s, f.headingRow, 1, f.heading);
    s.print("", true);
    if (f.value == &Settings::idString)
        for (std::string_view line : kIdentificationHelp) s.print(line, true);
    for (;;) {
        // A hand-edited file can hold a value of any length; the line shows
        // what fits the row its blanking clears, and the value stays whole.
        printAt(s, f.currentRow, 1, (std::string(kCurrent) + value).substr(0, static_cast<std::size_t>(kBlankWidth)));
        FieldParameters params = parametersOf(f);
        prepareEntryArea(s, params);
        std::string entry = fieldInput(sh, params);
        // Esc and the extended keys come back so that a caller could react
        // to them; none of these fields has a use for them, and taking the
        // raw key bytes as a modem string or a port would write garbage into
        // the script file, so they leave the field as it was, like Return.
        if (entry.empty() || key::isEsc(entry) || key::isExtended(entry)) return;
        value = f.isPort ? std::string(kPortPrefix) + entry + std::string(kPortSuffix) : entry;
        printAt(s, f.currentRow, 1, blanks(kBlankWidth));
        s.locate(f.currentRow, 1);
    }
}

void countdownScreen(Shell& sh, Settings& settings) {
    ScreenBuffer& s = sh.screen();
    s.clear();
    for (const PlacedText& t : kCountdownScreen) printPlaced(s, t);
    int& countdown = settings.countdownDelay;
    for (;;) {
        printPlaced(s, kCountdownCurrent);
        s.print(countdown != 0 ? kCountdownActive : kCountdownNotActive);
        sh.idleFor(kMicros);  // only a key changes anything here
        std::string k = s.pollKey();
        toCapitals(k);
        if (k == "Y") countdown = -1;
        if (k == "N") countdown = 0;
        if (k.size() == 1 && k[0] == key::kReturn) return;
    }
}

// Returns the key text the save takes the index from, or Esc after a
// refused save (refused), whose notice it shows below the box.
std::string standardScreen(Shell& sh, Settings& settings, bool refused) {
    ScreenBuffer& s = sh.screen();
    drawBox(s, kStandardBoxRows);
    for (const PlacedText& t : kStandardScreen) printPlaced(s, t);
    const int index = settings.timeStandard;
    // The index as decimal text with its sign place, as Return hands it on.
    // Appended: " " + a temporary string makes g++ 12 warn falsely (-Wrestrict).
    std::string current = " ";
    current += std::to_string(index);
    // The name comes from the table rather than the record: on a first run
    // the record has not been given a name yet, and the user should still
    // see what the default means.
    printPlaced(s, kStandardCurrent);
    s.print(current + ") " + std::string(timeStandardAt(index).name));
    if (refused) {
        s.locate(kRefusedSaveRow, 1);
        sh.trap.showRefusedSave();
    }
    for (;;) {
        sh.idleFor(kMicros);  // only a key changes anything here
        std::string k = s.pollKey();
        if (k.size() != 1) continue;
        if (refused && key::isEsc(k)) return k;
        if (k[0] >= '0' && k[0] <= '8') return k;
        if (k[0] == key::kReturn) return current;
    }
}

}  // namespace

std::string fieldInput(Shell& sh, FieldParameters& params) {
    ScreenBuffer& s = sh.screen();
    std::string result;
    auto finish = [&](std::string r) {
        params.acceptOnFull = false;
        return r;
    };
    const auto maxLength = static_cast<std::size_t>(params.maxLength);
    for (;;) {
        std::string k = waitForKey(sh);
        // A one-character field keeps an extended key as it came, so that a
        // scan code that happens to be a small letter's byte is not turned
        // into another key.
        if (params.upperCase && !(key::isExtended(k) && maxLength == 1)) toCapitals(k);
        if (key::isExtended(k)) {
            const int scan = static_cast<unsigned char>(k[1]);
            if (scan >= kFirstReturnedScanCode && scan <= kLastReturnedScanCode) return finish(k);
        }
        if (k.size() == 1 && k[0] == key::kBackspace) {
            if (result.empty()) {
                s.beep();
            } else {
                s.print(kBarRestore);
                result.pop_back();
            }
            continue;
        }
        if (k.size() == 1 && k[0] == key::kReturn) return finish(result);
        if (key::isEsc(k)) return finish(std::string(1, key::kEsc));
        if (params.allowedCharacters.find(k) != std::string_view::npos) {
            if (params.acceptOnFull && k.size() == maxLength) return finish(k);
            if (result.size() < maxLength) {
                s.print(k);
                result += k;
            } else {
                s.beep();
            }
            continue;
        }
        s.beep();
    }
}

Next settingsEditor(Shell& sh, Settings& settings, bool afterLoad) {
    // Entered again after the start's reading found no file: the settings
    // in memory are what there is to edit.
    if (!afterLoad) {
        sh.screen().clear();
        loadSettings(sh, settings);
    }
    for (const EditorField& f : kFields) editField(sh, settings, f);
    countdownScreen(sh, settings);
    for (bool refused = false;; refused = true) {
        const std::string standardKey = standardScreen(sh, settings, refused);
        if (key::isEsc(standardKey) || saveSettings(sh, settings, standardKey)) return Next::StartupSequence;
    }
}

}  // namespace synclok
