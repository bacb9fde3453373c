// Reading and writing KS360.DAT, and what a missing or damaged file leads to.
#include "settings/script_file.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/runtime_error.h"
#include "settings/settings.h"
#include "support/screen_text.h"
#include "support/sim_world.h"

namespace synclok {
namespace {

using namespace std::string_literals;

using testing::SimWorld;

const std::string& kDefaultFile = testing::kDefaultScriptFile;

TEST(ScriptFileWriter, DefaultFileByteForByte) { EXPECT_EQ(formatScriptFile(Settings{}), kDefaultFile); }

TEST(ScriptFileWriter, NegativeFlagWithoutBlank) {
    Settings s;
    s.countdownDelay = -1;
    s.timeStandard = 7;
    std::string f = formatScriptFile(s);
    EXPECT_NE(f.find("\r\n7\r\n-1\r\n"), std::string::npos);
    EXPECT_EQ(f.substr(f.size() - 6), "\r\n-1\r\n");
}

struct ReadCase {
    const char* name;
    std::string file;
    std::string serialDevice, idString, dialString;
    int timeStandard, countdownDelay;
};

TEST(ScriptFileReader, ItemsAsAStream) {
    const ReadCase cases[] = {
        {"default", kDefaultFile, "COM1:", " ", "ATDT1202", 2, 0},
        {"LF-only lines",
         "\"COM2:\"\n\"JJ\"\n\"PLS IDENTIFY\"\n\"ATZ\"\n\"AT\"\n\"ATDT9\"\n\"CONNECT\"\n\"NO CARRIER\"\n7\n-1\n", "COM2:",
         "JJ", "ATDT9", 7, -1},
        {"CR-only lines", "\"COM1:\"\r\"A, B\"\r\"P\"\r\"W\"\r\"S\"\r\"D\"\r\"C\"\r\"N\"\r3\r0\r", "COM1:", "A, B", "D", 3,
         0},
        {"blanks before items and zero bytes skipped",
         "  \"COM1:\"\r\n\"X\0Y\"\r\n\"P\"\r\n\"W\"\r\n\"S\"\r\n\"D\"\r\n\"C\"\r\n\"N\"\r\n   4\r\n0\r\n"s, "COM1:", "XY",
         "D", 4, 0},
        {"unquoted text with a comma splits and shifts",
         "COM1:\r\nSMITH, JOHN\r\n\"P\"\r\n\"W\"\r\n\"S\"\r\n\"D\"\r\n\"C\"\r\n\"N\"\r\n1\r\n0\r\n", "COM1:", "SMITH",
         "S", 0, 1},
        {"unquoted text keeps trailing blanks",
         "COM1:  \r\n\" \"\r\n\"P\"\r\n\"W\"\r\n\"S\"\r\n\"D\"\r\n\"C\"\r\n\"N\"\r\n2\r\n0\r\n", "COM1:  ", " ", "D", 2,
         0},
        {"integer without digits reads 0",
         "\"COM1:\"\r\n\" \"\r\n\"P\"\r\n\"W\"\r\n\"S\"\r\n\"D\"\r\n\"C\"\r\n\"N\"\r\nX\r\n5abc\r\n", "COM1:", " ", "D", 0,
         5},
        {"no line end after the last item",
         "\"COM1:\"\r\n\" \"\r\n\"P\"\r\n\"W\"\r\n\"S\"\r\n\"D\"\r\n\"C\"\r\n\"N\"\r\n2\r\n0", "COM1:", " ", "D", 2, 0},
        {"Ctrl-Z after the tenth item ends the file",
         "\"COM1:\"\r\n\" \"\r\n\"P\"\r\n\"W\"\r\n\"S\"\r\n\"D\"\r\n\"C\"\r\n\"N\"\r\n2\r\n0\r\n\x1agarbage", "COM1:",
         " ", "D", 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        parseScriptFile(c.file, s);
        EXPECT_EQ(s.serialDevice, c.serialDevice);
        EXPECT_EQ(s.idString, c.idString);
        EXPECT_EQ(s.dialString, c.dialString);
        EXPECT_EQ(s.timeStandard, c.timeStandard);
        EXPECT_EQ(s.countdownDelay, c.countdownDelay);
        EXPECT_EQ(s.timeStandardName, kTimeStandards[static_cast<std::size_t>(c.timeStandard)].name);
    }
}

// A bad time standard names the file, the item and what it holds, so the
// user knows which line to edit.
TEST(ScriptFileReader, DamagedFilesRaise) {
    const std::string nine = kDefaultFile.substr(0, kDefaultFile.size() - 6);
    struct Case {
        const char* name;
        std::string file;
        int error;
        std::string cause;
    } cases[] = {
        {"nine lines", kDefaultFile.substr(0, kDefaultFile.size() - 3), kInputPastEnd, "KS360.DAT: ends too early"},
        {"Ctrl-Z before the tenth item", kDefaultFile.substr(0, 20) + "\x1a" + kDefaultFile.substr(20),
         kInputPastEnd, "KS360.DAT: ends too early"},
        {"empty", "", kInputPastEnd, "KS360.DAT: ends too early"},
        {"index 9", nine + "9\r\n0\r\n", kNoMatchingCase, "KS360.DAT: item 9 (time standard) is 9, not 0 to 8"},
        {"index -1", nine + "-1\r\n0\r\n", kNoMatchingCase, "KS360.DAT: item 9 (time standard) is -1, not 0 to 8"},
        {"index as written", nine + "99999x\r\n0\r\n", kNoMatchingCase,
         "KS360.DAT: item 9 (time standard) is 99999x, not 0 to 8"},
        {"a long item is cut", nine + std::string(200, '7') + "\r\n0\r\n", kNoMatchingCase,
         "KS360.DAT: item 9 (time standard) is " + std::string(20, '7') + ", not 0 to 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        try {
            parseScriptFile(c.file, s);
            ADD_FAILURE() << "no error";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), c.error);
            EXPECT_EQ(e.cause(), c.cause);
        }
    }
}

TEST(ScriptFileReader, OverLongItemIsCutAtTheCap) {
    std::string file = "\"COM1:\"\r\n\"" + std::string(100000, 'A') + "\"\r\n" + kDefaultFile.substr(14);
    Settings s;
    parseScriptFile(file, s);
    EXPECT_EQ(s.idString.size(), kMaxItemLength);
    EXPECT_EQ(s.idPrompt, "PLS IDENTIFY");
    EXPECT_EQ(s.timeStandard, 2);
}

// Start-up over a damaged or missing file.
// The user is told where the damaged file went, on the screen that would
// otherwise suggest there never was one.
TEST(ScriptFileAtStartup, NineLinesKeptAsideThenMissingFileScreenSaysSo) {
    SimWorld w;
    std::string nine = kDefaultFile.substr(0, kDefaultFile.size() - 3);
    w.files.files["KS360.DAT"] = nine;
    std::string note, before, after;
    Cell first, last;
    w.keys.lookWhen("to exit SYNCLOK", [&] {
        const ScreenBuffer& s = w.screen;
        note = s.textAt(13, 5, 47);
        before = s.textAt(13, 1, 4);
        after = s.textAt(13, 52, 29);
        first = s.cell(13, 5);
        last = s.cell(13, 39);
    });
    w.keys.after(0.1, "\x1b");
    EXPECT_EQ(w.run(), 0);
    EXPECT_FALSE(w.files.exists("KS360.DAT"));
    EXPECT_EQ(w.files.files["KS360.BAK"], nine);
    EXPECT_EQ(note, "Damaged KS360.DAT kept as KS360.BAK" + std::string(12, ' '));
    EXPECT_EQ(before, "\xB3   ");
    EXPECT_EQ(after, "\xB3" + std::string(28, ' '));
    EXPECT_EQ(first.fg, 14);
    EXPECT_EQ(first.bg, 4);  // alert
    EXPECT_EQ(last.fg, 14);
    EXPECT_EQ(last.bg, 4);
}

// Each damaged file is kept: the newest as KS360.BAK, the older ones moved
// on by one name up to the first free one, and with nine older ones the
// oldest goes.
TEST(ScriptFileAtStartup, OlderBackupsMoveOnAndAreKept) {
    using Files = std::map<std::string, std::string>;
    auto nine = [] {
        Files f{{"KS360.BAK", "b0"}};
        for (int n = 1; n <= 9; ++n) f["KS360.BA" + std::to_string(n)] = "b" + std::to_string(n);
        return f;
    };
    auto movedOn = [] {
        Files f{{"KS360.BAK", "damaged"}};
        for (int n = 1; n <= 9; ++n) f["KS360.BA" + std::to_string(n)] = "b" + std::to_string(n - 1);
        return f;
    };
    struct Case {
        const char* name;
        Files before, after;
    } cases[] = {
        {"none yet", {}, {{"KS360.BAK", "damaged"}}},
        {"one older", {{"KS360.BAK", "b0"}}, {{"KS360.BAK", "damaged"}, {"KS360.BA1", "b0"}}},
        {"two older", {{"KS360.BAK", "b0"}, {"KS360.BA1", "b1"}},
         {{"KS360.BAK", "damaged"}, {"KS360.BA1", "b0"}, {"KS360.BA2", "b1"}}},
        {"a gap is filled, the rest stays", {{"KS360.BAK", "b0"}, {"KS360.BA2", "b2"}},
         {{"KS360.BAK", "damaged"}, {"KS360.BA1", "b0"}, {"KS360.BA2", "b2"}}},
        {"full: the oldest goes", nine(), movedOn()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimWorld w;
        w.files.files = c.before;
        w.files.files["KS360.DAT"] = "damaged";
        w.keys.when("to exit SYNCLOK", "\x1b");
        EXPECT_EQ(w.run(), 0);
        EXPECT_EQ(w.files.files, c.after);
    }
}

// Only the visit the damage led to carries the note: after a save and a
// file gone again, the screen is the plain one.
TEST(ScriptFileAtStartup, TheDamageNoteIsShownOnce) {
    SimWorld w;
    w.files.files["KS360.DAT"] = "\"COM1:\"\r\n";
    std::vector<std::string> notes;
    auto look = [&] { notes.push_back(w.screen.textAt(13, 5, 47)); };
    w.keys.lookWhen("to exit SYNCLOK", look);
    w.keys.after(0.1, "\r");
    for (const char* screen : {"IDENTIFICATION STRING", "MODEM WAKE-UP STRING", "MODEM SET-UP STRING",
                               "MODEM DIAL STRING", "COMMUNICATIONS PORT NUMBER",
                               "Does your Computer need 'Zero' seconds setting ? (Y/N)",
                               "Press Number of Time-Standard you Desire"})
        w.keys.when(screen, "\r", 0.05);
    // The terminal's close leads through the existence test again.
    w.keys.lookWhen("Today is", [&] { w.files.remove("KS360.DAT"); });
    w.keys.after(0.1, "M");
    w.keys.when(" <Esc> to Close Terminal ", "\x1b");
    w.keys.lookWhen("to exit SYNCLOK", look);
    w.keys.after(0.1, "\x1b");
    EXPECT_EQ(w.run(), 0);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].substr(0, 35), "Damaged KS360.DAT kept as KS360.BAK");
    EXPECT_EQ(notes[1], std::string(47, ' '));
}

TEST(ScriptFileAtStartup, MissingFileScreenAtOnceWithoutPause) {
    SimWorld w;
    std::int64_t t0 = w.time.nowMicros(), shown = -1;
    std::string screen;
    w.keys.lookWhen("to exit SYNCLOK", [&] {
        shown = w.time.nowMicros();
        screen = testing::screenText(w.screen);
    });
    w.keys.after(0.5, "x");
    w.keys.after(0.5, "\x1b");
    EXPECT_EQ(w.run(), 0);
    EXPECT_LT(shown - t0, 100'000);
    // Row 13 stays blank: no file was damaged.
    EXPECT_TRUE(testing::matchesGolden("missing_file_screen", screen));
}

TEST(ScriptFileAtStartup, IndexNineEndsWithTheGenericReport) {
    SimWorld w;
    w.files.files["KS360.DAT"] = kDefaultFile.substr(0, kDefaultFile.size() - 6) + "9\r\n0\r\n";
    EXPECT_NE(w.run(), 0);
    // At the cursor, below the title screen, with the cause on the next line.
    EXPECT_TRUE(testing::matchesGolden("generic_report", testing::screenText(w.screen)));
    EXPECT_TRUE(w.program->shell.ending.keepScreenAtExit);
    EXPECT_TRUE(w.files.exists("KS360.DAT"));
}

// The computer clock shows the loaded standard's time from the first
// main screen on: 15:30 UTC is 07:30 Pacific Standard.
TEST(ScriptFileAtStartup, TheClockShowsTheLoadedTimeStandard) {
    struct Case {
        int standard;
        const char* clock;
    } cases[] = {{0, "24 Hour Format 15:30:"}, {2, "24 Hour Format 11:30:"}, {7, "24 Hour Format 07:30:"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.standard);
        SimWorld w;
        Settings s;
        s.timeStandard = c.standard;
        w.writeScriptFile(s);
        bool shown = false;
        w.keys.lookWhen("Today is", [&] { shown = w.screen.contains(c.clock, 3); });
        w.keys.after(0.0, "\x1b");
        EXPECT_EQ(w.run(), 0);
        EXPECT_TRUE(shown);
    }
}

// Any port setting that names COM2 opens the second device; every other
// one the first.
TEST(ScriptFileAtStartup, Com2SelectsTheSecondDevice) {
    for (auto [device, path] : {std::pair{"COM2:", "/dev/ttyS1"}, {"COM1:", "/dev/ttyS0"}, {"XYZ", "/dev/ttyS0"}}) {
        SimWorld w;
        Settings s;
        s.serialDevice = device;
        w.writeScriptFile(s);
        w.keys.when("Today is", "M");
        w.keys.when("<Esc> to Close Terminal", "\x1b");
        w.keys.when("Today is", "\x1b");
        EXPECT_EQ(w.run(), 0) << device;
        EXPECT_EQ(w.modem.devicePath(), path) << device;
    }
}

}  // namespace
}  // namespace synclok
