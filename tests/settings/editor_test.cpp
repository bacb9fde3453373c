// The settings editor: the field input on its own, then whole runs of the
// editor from the missing-file screen and from the main screen.
#include "settings/editor.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "settings/script_file.h"
#include "flow/startup.h"
#include "shell/text_forms.h"
#include "support/screen_text.h"
#include "support/sim_world.h"

namespace synclok {
namespace {

using namespace std::string_literals;
using testing::SimWorld;

const std::string& kDefaultFile = testing::kDefaultScriptFile;

const std::string kBar = "\xB2";
std::string bar(int n) {
    std::string b;
    for (int i = 0; i < n; ++i) b += kBar;
    return b;
}

// ---- fieldInput ---------------------------------------------------------

constexpr std::string_view kTextPrompt = "Enter new string..(Return for no change)";
const FieldParameters kIdField{70, kTextPrompt, kAcceptedCharacters, true, false};
const FieldParameters kModemField{40, kTextPrompt, kAcceptedCharacters, true, false};
const FieldParameters kPortField{1, "Enter new number 1 or 2 ..(Return for no change)", "12", false, true};
// A one-character field that capitalises: extended keys keep their scan code.
const FieldParameters kOneCapital{1, kTextPrompt, kAcceptedCharacters, true, false};

struct FieldCase {
    const char* name;
    FieldParameters params;
    std::vector<std::string> keys;
    std::string result;
    std::string bar;  // row 25 from column 1, as long as the field
    int beeps;
    int cursorColumn;
    std::size_t keysLeft = 0;  // keys still queued after the return
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> typed(const std::string& text) {
    std::vector<std::string> keys;
    for (char c : text) keys.emplace_back(1, c);
    return keys;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::string k71(71, 'A');
const std::string k41(41, 'B');

const FieldCase kFieldCases[] = {
    {"lower case becomes capitals", kIdField, typed("jj\r"), "JJ", "JJ" + bar(68), 0, 3},
    {"Return alone is no change", kIdField, typed("\r"), "", bar(70), 0, 1},
    {"71st character refused in a 70 field", kIdField, typed(k71 + "\r"), std::string(70, 'A'),
     std::string(70, 'A'), 1, 71},
    {"41st character refused in a 40 field", kModemField, typed(k41 + "\r"), std::string(40, 'B'),
     std::string(40, 'B'), 1, 41},
    {"Backspace after three restores the bar under the third", kModemField, typed("abc\b\r"), "AB",
     "AB" + bar(38), 0, 3},
    {"Backspace on an empty field rings", kModemField, typed("\b\r"), "", bar(40), 1, 1},
    {"double quote is refused", kModemField, typed("A\"B\r"), "AB", "AB" + bar(38), 1, 3},
    {"3 refused in the port field", kPortField, typed("3\r"), "", bar(1), 1, 1},
    {"2 taken at once in the port field", kPortField, typed("2x"), "2", bar(1), 0, 1, 1},
    {"an extended key comes back as its two bytes", kModemField, typed("ab") + std::vector{key::extended(key::kUp)},
     "\0H"s, "AB" + bar(38), 0, 3},
    {"extended key in the port field", kPortField, {key::extended(key::kF1)}, "\0;"s, bar(1), 0, 1},
    {"extended key beyond 83 rings", kModemField, std::vector{key::extended(133)} + typed("\r"), "", bar(40), 1, 1},
    {"Esc comes back as byte 27", kModemField, typed("ab\x1b"), "\x1b", "AB" + bar(38), 0, 3},
    // Scan code 115 is the byte of "s": capitalised it would be 83 (Del).
    {"capitals change an extended key in a long field", kModemField, {key::extended(115)}, "\0S"s, bar(40), 0, 1},
    {"but not in a one-character field", kOneCapital, std::vector{key::extended(115)} + typed("\r"), "", bar(1), 1,
     1},
};

class FieldInputTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldInputTest, KeysAgainstResultAndScreen) {
    const FieldCase& c = GetParam();
    SimWorld w;
    w.loop.setLimitSeconds(5);
    Program& p = w.build();
    ScreenBuffer& s = w.screen;
    FieldParameters params = c.params;
    printAt(s, 25, 1, bar(params.maxLength));
    s.locate(25, 1);
    for (const auto& k : c.keys) s.pushKey(k);

    EXPECT_EQ(fieldInput(p.shell, params), c.result);
    EXPECT_EQ(s.textAt(25, 1, params.maxLength), c.bar);
    EXPECT_EQ(s.beeps(), c.beeps);
    EXPECT_EQ(s.row(), 25);
    EXPECT_EQ(s.column(), c.cursorColumn);
    EXPECT_FALSE(params.acceptOnFull);
    std::size_t left = 0;
    while (!s.pollKey().empty()) ++left;
    EXPECT_EQ(left, c.keysLeft);
}

INSTANTIATE_TEST_SUITE_P(Editor, FieldInputTest, ::testing::ValuesIn(kFieldCases),
                         [](const auto& info) {
                             std::string n;
                             for (const char* q = info.param.name; *q; ++q)
                                 n += std::isalnum(static_cast<unsigned char>(*q)) ? *q : '_';
                             return n;
                         });

// ---- Whole runs ---------------------------------------------------------

// Keys that walk the editor; each waits for its screen to show.
struct EditorWalk {
    SimWorld& w;
    // Types text once the screen shows marker.
    EditorWalk& when(const std::string& marker, const std::string& text) {
        w.keys.when(marker, std::string(1, text[0]), 0.05);
        for (std::size_t i = 1; i < text.size(); ++i) w.keys.after(0.01, std::string(1, text[i]));
        return *this;
    }
    // Return on every field of the first screen.
    EditorWalk& keepScreenOne() {
        for (const char* h : {"IDENTIFICATION STRING", "MODEM WAKE-UP STRING", "MODEM SET-UP STRING",
                              "MODEM DIAL STRING", "COMMUNICATIONS PORT NUMBER"})
            when(h, "\r");
        return *this;
    }
};

constexpr const char* kCountdownMarker = "Does your Computer need 'Zero' seconds setting ? (Y/N)";
constexpr const char* kStandardMarker = "Press Number of Time-Standard you Desire";

TEST(EditorRun, FirstRunWithReturnEverywhereWritesTheDefaultFile) {
    SimWorld w;
    bool saving = false, mainScreen = false;
    std::string standardCurrent;
    EditorWalk walk{w};
    walk.when("to exit SYNCLOK", "\r").keepScreenOne().when(kCountdownMarker, "\r");
    w.keys.lookWhen(kStandardMarker, [&] { standardCurrent = w.screen.textAt(3, 6, 30); });
    w.keys.after(0.05, "\r");
    w.keys.lookWhen("Saving Data - One moment Please", [&] { saving = true; });
    w.keys.lookWhen("Today is", [&] { mainScreen = true; });
    w.keys.after(0.1, "\x1b");

    EXPECT_EQ(w.run(), 0);
    EXPECT_EQ(w.scriptFile(), kDefaultFile);
    EXPECT_EQ(w.scriptFile(), formatScriptFile(Settings{}));
    EXPECT_EQ(w.files.writes, 1);
    EXPECT_EQ(standardCurrent, "Current:  2) Eastern Daylight ");
    EXPECT_TRUE(saving);
    EXPECT_TRUE(mainScreen);
}

// The editor's three screens with the default settings: the texts' screen
// at its first field (the next heading waits its turn) and at its last, the
// countdown question and the time standards.
TEST(EditorRun, ScreensWithTheDefaultSettings) {
    using testing::matchesGolden;
    using testing::screenText;
    SimWorld w;
    w.writeScriptFile();
    std::string firstField, lastField, countdown, standard;
    w.keys.when("Today is", "R");
    w.keys.lookWhen("IDENTIFICATION STRING", [&] {
        firstField = screenText(w.screen);
        EXPECT_EQ(w.screen.row(), 25);
        EXPECT_EQ(w.screen.column(), 1);
    });
    EditorWalk walk{w};
    walk.when("IDENTIFICATION STRING", "\r");
    w.keys.lookWhen("MODEM WAKE-UP STRING", [&] { EXPECT_EQ(w.screen.rowText(25), bar(40) + std::string(40, ' ')); });
    walk.when("MODEM WAKE-UP STRING", "\r").when("MODEM SET-UP STRING", "\r").when("MODEM DIAL STRING", "\r");
    w.keys.lookWhen("COMMUNICATIONS PORT NUMBER", [&] { lastField = screenText(w.screen); });
    w.keys.after(0.05, "\r");
    w.keys.lookWhen(kCountdownMarker, [&] { countdown = screenText(w.screen); });
    w.keys.after(0.05, "\r");
    w.keys.lookWhen(kStandardMarker, [&] { standard = screenText(w.screen); });
    w.keys.after(0.05, "\r");
    w.keys.when("Today is", "\x1b");
    EXPECT_EQ(w.run(), 0);
    EXPECT_EQ(w.scriptFile(), kDefaultFile);
    EXPECT_TRUE(matchesGolden("editor_texts_first_field", firstField));
    EXPECT_TRUE(matchesGolden("editor_texts", lastField));
    EXPECT_TRUE(matchesGolden("editor_countdown", countdown));
    EXPECT_TRUE(matchesGolden("editor_time_standard", standard));
}

TEST(EditorRun, OptionRChangesEveryFieldAndTheMainScreenShowsThem) {
    SimWorld w;
    w.writeScriptFile();
    std::string idCurrent, portCurrent, portPrompt;
    EditorWalk walk{w};
    w.keys.when("Today is", "R");
    walk.when("IDENTIFICATION STRING", "jj smith/a.b.c./anytown us\r");
    w.keys.look(0.05, [&] { idCurrent = w.screen.rowText(6); });
    w.keys.after(0.0, "\r");
    walk.when("MODEM WAKE-UP STRING", "atz0\r\r");
    walk.when("MODEM SET-UP STRING", "ate0v1\r\r");
    walk.when("MODEM DIAL STRING", "atdp9,1303\r\r");
    walk.when("COMMUNICATIONS PORT NUMBER", "2");
    w.keys.look(0.05, [&] {
        portCurrent = w.screen.rowText(19);
        portPrompt = w.screen.textAt(24, 1, 48);
    });
    w.keys.after(0.0, "\r");
    walk.when(kCountdownMarker, "y\r");
    walk.when(kStandardMarker, "7");
    std::vector<std::string> panel;
    w.keys.lookWhen("Today is", [&] {
        for (int row : {11, 13, 15, 17}) panel.push_back(w.screen.textAt(row, 48, 27));
    });
    w.keys.after(0.1, "\x1b");

    EXPECT_EQ(w.run(), 0);
    EXPECT_EQ(idCurrent, "Current: JJ SMITH/A.B.C./ANYTOWN US" + std::string(45, ' '));
    EXPECT_EQ(portCurrent, "Current: COM2:" + std::string(66, ' '));
    EXPECT_EQ(portPrompt, "Enter new number 1 or 2 ..(Return for no change)");
    EXPECT_EQ(w.scriptFile(),
              "\"COM2:\"\r\n\"JJ SMITH/A.B.C./ANYTOWN US\"\r\n\"PLS IDENTIFY\"\r\n\"ATZ0\"\r\n\"ATE0V1\"\r\n"
              "\"ATDP9,1303\"\r\n\"CONNECT\"\r\n\"NO CARRIER\"\r\n7\r\n-1\r\n");
    ASSERT_EQ(panel.size(), 4u);
    EXPECT_EQ(panel[0], "Pacific Standard Time      ");
    EXPECT_EQ(panel[1], "Modem Port COM2:           ");
    EXPECT_EQ(panel[2], "Dial Prefix ATDP9,1303     ");
    EXPECT_EQ(panel[3], "Countdown Delay ACTIVE     ");
}

// The "Current:" line of an over-long field stops at the end of its row;
// the rows below stay for the fields to come, and Return keeps the value.
TEST(EditorRun, OverLongValuesAreShownCutAndKeptWhole) {
    SimWorld w;
    Settings before;
    before.idString = std::string(500, 'I');
    before.dialString = "ATDT" + std::string(3000, '9');
    w.writeScriptFile(before);
    std::string idRows, dialRows;
    EditorWalk walk{w};
    w.keys.when("Today is", "R");
    w.keys.lookWhen("IDENTIFICATION STRING", [&] {
        for (int r = 6; r <= 8; ++r) idRows += w.screen.rowText(r);
    });
    walk.when("IDENTIFICATION STRING", "\r").when("MODEM WAKE-UP STRING", "\r").when("MODEM SET-UP STRING", "\r");
    w.keys.lookWhen("MODEM DIAL STRING", [&] {
        for (int r = 15; r <= 18; ++r) dialRows += w.screen.rowText(r);
    });
    walk.when("MODEM DIAL STRING", "\r").when("COMMUNICATIONS PORT NUMBER", "\r");
    walk.when(kCountdownMarker, "\r").when(kStandardMarker, "\r");
    w.keys.when("Today is", "\x1b");
    EXPECT_EQ(w.run(), 0);
    const std::string blank(80, ' ');
    EXPECT_EQ(idRows, "Current: " + std::string(70, 'I') + " " + blank + blank);
    EXPECT_EQ(dialRows, std::string("MODEM DIAL STRING - (Incl Long Distance access codes)") + std::string(27, ' ') +
                            "Current: ATDT" + std::string(66, '9') + " " + blank + blank);
    EXPECT_EQ(w.scriptFile(), formatScriptFile(before));
}

TEST(EditorRun, ShorterValueLeavesNoTailOfTheLongerOne) {
    SimWorld w;
    w.writeScriptFile();
    std::string current;
    EditorWalk walk{w};
    w.keys.when("Today is", "R");
    walk.when("IDENTIFICATION STRING", "\r").when("MODEM WAKE-UP STRING", "\r");
    walk.when("MODEM SET-UP STRING", "at\r");
    w.keys.look(0.05, [&] { current = w.screen.rowText(12); });
    w.keys.after(0.0, "\r");
    walk.when("MODEM DIAL STRING", "\r").when("COMMUNICATIONS PORT NUMBER", "\r");
    walk.when(kCountdownMarker, "\r").when(kStandardMarker, "\r");
    w.keys.when("Today is", "\x1b");
    EXPECT_EQ(w.run(), 0);
    EXPECT_EQ(current, "Current: AT" + std::string(69, ' '));
}

TEST(EditorRun, EscAndExtendedKeysLeaveTheFieldUnchanged) {
    SimWorld w;
    Settings before;
    before.wakeUpString = "ATZ4";
    before.dialString = "ATDT9";
    w.writeScriptFile(before);
    EditorWalk walk{w};
    w.keys.when("Today is", "R");
    walk.when("IDENTIFICATION STRING", "\r");
    walk.when("MODEM WAKE-UP STRING", "xyz\x1b");
    walk.when("MODEM SET-UP STRING", "\r");
    walk.when("MODEM DIAL STRING", "12");
    w.keys.after(0.01, key::extended(key::kF1));
    w.keys.when("COMMUNICATIONS PORT NUMBER", key::extended(key::kDown), 0.05);
    walk.when(kCountdownMarker, "\r").when(kStandardMarker, "\r");
    w.keys.when("Today is", "\x1b");
    EXPECT_EQ(w.run(), 0);
    EXPECT_EQ(w.scriptFile(), formatScriptFile(before));
}

TEST(EditorRun, CountdownTakesLowerCaseAndShowsItAtOnce) {
    SimWorld w;
    w.writeScriptFile();
    std::vector<std::string> seen;
    auto look = [&] { w.keys.look(0.05, [&] { seen.push_back(w.screen.textAt(12, 2, 38)); }); };
    w.keys.when("Today is", "R");
    EditorWalk{w}.keepScreenOne();
    w.keys.when(kCountdownMarker, "y", 0.05);
    look();
    w.keys.after(0.0, "n");
    look();
    w.keys.after(0.0, "x");
    look();
    w.keys.after(0.0, "y");
    look();
    w.keys.after(0.0, "\r");
    EditorWalk{w}.when(kStandardMarker, "\r");
    w.keys.when("Today is", "\x1b");
    EXPECT_EQ(w.run(), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "Current: Countdown Delay is ACTIVE    ",
                        "Current: Countdown Delay is NOT ACTIVE",
                        "Current: Countdown Delay is NOT ACTIVE",
                        "Current: Countdown Delay is ACTIVE    ",
                    }));
    EXPECT_EQ(w.scriptFile().substr(w.scriptFile().size() - 4), "-1\r\n");
}

// A hand-edited file may hold any non-zero value for "on"; Return keeps it.
TEST(EditorRun, CountdownShowsAnyNonZeroValueAsActive) {
    SimWorld w;
    Settings before;
    before.countdownDelay = 1;
    w.writeScriptFile(before);
    std::string current;
    w.keys.when("Today is", "R");
    EditorWalk{w}.keepScreenOne();
    w.keys.lookWhen(kCountdownMarker, [&] { current = w.screen.textAt(12, 2, 38); });
    EditorWalk{w}.when(kCountdownMarker, "\r").when(kStandardMarker, "\r");
    w.keys.when("Today is", "\x1b");
    EXPECT_EQ(w.run(), 0);
    EXPECT_EQ(current, "Current: Countdown Delay is ACTIVE    ");
    EXPECT_EQ(w.scriptFile(), formatScriptFile(before));
}

TEST(EditorRun, TimeStandardIgnoresNineAndReturnKeepsTheIndex) {
    SimWorld w;
    Settings before;
    before.timeStandard = 5;
    w.writeScriptFile(before);
    std::string original = w.scriptFile();
    std::string afterNine;
    w.keys.when("Today is", "R");
    EditorWalk{w}.keepScreenOne().when(kCountdownMarker, "\r").when(kStandardMarker, "9");
    w.keys.look(0.1, [&] { afterNine = w.screen.textAt(3, 6, 31); });
    w.keys.after(0.0, "\r");
    w.keys.when("Today is", "\x1b");
    EXPECT_EQ(w.run(), 0);
    EXPECT_EQ(afterNine, "Current:  5) Mountain Standard ");
    EXPECT_EQ(w.files.writes, 1);
    EXPECT_EQ(w.scriptFile(), original);
}

// A full disk, a read-only file system or a directory without write
// permission: the old file stays as it was, the editor's last screen comes
// back with the notice below it (the report, and the cause on one row) and
// the edits kept. Once the cause is mended a key saves them; Esc gives the
// save up, and the start-up reads the file that is on disk.
struct FailedSaveCase {
    const char* name;
    int err;
    const char* report;
    const char* cause;
};

void PrintTo(const FailedSaveCase& c, std::ostream* os) { *os << c.name; }

class FailedSaveTest : public ::testing::TestWithParam<FailedSaveCase> {};

TEST_P(FailedSaveTest, TheLastScreenComesBackWithTheEditsKept) {
    const FailedSaveCase& c = GetParam();
    struct Then {
        const char* name;
        std::string key;
        bool saved;
    };
    for (const Then& then : {Then{"Return saves once mended", "\r", true}, Then{"Esc gives up", "\x1b", false}}) {
        SCOPED_TRACE(then.name);
        SimWorld w;
        Settings before;
        before.idString = "OLD NAME";
        w.writeScriptFile(before);
        const std::string original = w.scriptFile();
        w.files.failWrites = c.err;
        w.files.directory = "/home/jj/clock";
        w.keys.when("Today is", "R");
        EditorWalk{w}
            .when("IDENTIFICATION STRING", "new name\r\r")
            .when("MODEM WAKE-UP STRING", "\r")
            .when("MODEM SET-UP STRING", "\r")
            .when("MODEM DIAL STRING", "\r")
            .when("COMMUNICATIONS PORT NUMBER", "2\r")
            .when(kCountdownMarker, "\r")
            .when(kStandardMarker, "0");
        std::string row23, row24, current;
        bool boxBack = false;
        w.keys.lookWhen("occured, line  4500", [&] {
            boxBack = w.screen.contains(kStandardMarker);
            current = w.screen.rowText(3);
            row23 = w.screen.rowText(23);
            row24 = w.screen.rowText(24);
            w.files.failWrites.reset();
        });
        // The time-standard screen takes no other key than its own.
        w.keys.after(0.3, "x");
        w.keys.after(0.3, then.key);
        w.keys.when("Today is", "\x1b", 0.5);

        EXPECT_EQ(w.run(), 0);
        EXPECT_TRUE(w.keys.empty()) << "keys left: " << w.keys.pending();
        EXPECT_TRUE(boxBack) << "the time-standard screen did not come back";
        // The choice made before the refused save is kept.
        EXPECT_EQ(current.substr(5), "Current:  0) Universal" + std::string(80 - 27, ' '));
        EXPECT_EQ(row23.substr(0, 31), std::string(c.report));
        EXPECT_EQ(row23.find_first_not_of(' ', 31), std::string::npos);
        EXPECT_EQ(row24.substr(0, std::string_view(c.cause).size()), c.cause);
        EXPECT_EQ(row24.find_first_not_of(' ', std::string_view(c.cause).size()), std::string::npos);
        if (then.saved) {
            Settings saved = before;
            saved.idString = "NEW NAME";
            saved.serialDevice = "COM2:";
            saved.timeStandard = 0;
            EXPECT_EQ(w.scriptFile(), formatScriptFile(saved));
        } else {
            EXPECT_EQ(w.scriptFile(), original);
            EXPECT_EQ(w.program->state.settings.idString, "OLD NAME");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Editor, FailedSaveTest,
                         ::testing::Values(FailedSaveCase{"DiskFull", ENOSPC, "Error  61  occured, line  4500 ",
                                                          "KS360.DAT: No space left on device"},
                                           // A refused save is the directory's doing.
                                           FailedSaveCase{"ReadOnlyFileSystem", EROFS,
                                                          "Error  70  occured, line  4500 ",
                                                          "/home/jj/clock: Read-only file system"},
                                           FailedSaveCase{"NoPermission", EACCES, "Error  70  occured, line  4500 ",
                                                          "/home/jj/clock: Permission denied"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A failure the user cannot mend from the editor (an input/output error
// of the disk) still ends the program in the generic report.
TEST(EditorRun, AnIoErrorOnTheSaveEndsInTheGenericReport) {
    SimWorld w;
    w.writeScriptFile();
    const std::string original = w.scriptFile();
    w.files.failWrites = EIO;
    w.keys.when("Today is", "R");
    EditorWalk{w}.keepScreenOne().when(kCountdownMarker, "\r").when(kStandardMarker, "\r");
    EXPECT_EQ(w.run(), 1);
    EXPECT_TRUE(w.screen.contains("Error  57  occured, line  4500 "));
    EXPECT_EQ(w.scriptFile(), original);
}

}  // namespace
}  // namespace synclok
