// The main screen and its menu.
#include "flow/main_screen.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "modem/dial.h"
#include "shell/text_forms.h"
#include "shell/timing.h"

namespace synclok {

const std::string_view kMakerLines[3] = {
    "SYNCLOK 3.60 - a free clock setter for Linux",
    "Written and kept by the SYNCLOK developers",
    "Sources, notes and fixes travel with the program",
};

namespace {

constexpr std::string_view kWeekdays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                           "Thursday", "Friday", "Saturday"};

struct Tone {
    std::string_view text;  // the divisor: high byte, then low byte, as decimal pairs
    int lengthMs;
};
// The second-0 tone is 4608 passes long and the others 300: the same ratio.
constexpr Tone kTones[3] = {{"1388", 20}, {"0254", 20}, {"0200", 307}};
constexpr int kTimerClockHz = 1193182;

// ---- Screen texts -------------------------------------------------------

constexpr PlacedText kClockHeading24{3, 10, "24 Hour Format"};
constexpr PlacedText kClockHeading12{3, 47, "12 Hour Format"};
constexpr PlacedText kRulerZero{5, 10, "0"};  // the other numbers of the scale stand at their second
constexpr PlacedText kTodayIs{8, 25, "Today is - "};

// The options box: each item's key letter in the emphasis colours, the rest
// of its word after it.
constexpr PlacedText kOptionsTitle{10, 15, "\x11 Options \x10"};
struct MenuItem {
    int row;
    std::string_view hot;
    std::string_view rest;
};
constexpr int kMenuColumn = 9;
constexpr MenuItem kMenu[5] = {
    {11, "A", "utomatic Dialup/Time-set"},
    {13, "G", "eneral NavObs Information"},
    {15, "M", "anual Terminal Operation"},
    {17, "R", "evise Script File"},
    {19, "Esc", " to exit program"},
};

// The configuration panel: each line's value follows its text, except the
// time standard's name, which comes before " Time".
constexpr PlacedText kConfigTitle{10, 51, "\x11 Configuration \x10"};
constexpr PlacedText kStandardItem{11, 48, " Time"};
constexpr PlacedText kPortItem{13, 48, "Modem Port "};
constexpr PlacedText kDialItem{15, 48, "Dial Prefix "};
constexpr PlacedText kCountdownItem{17, 48, "Countdown Delay "};
constexpr std::string_view kCountdownActive = "ACTIVE";
constexpr std::string_view kCountdownNotActive = "NOT ACTIVE";
constexpr PlacedText kSoundItem{19, 48, "[S]ound "};
// Both three characters wide, so either covers the other; the "0" is a
// zero, as the panel has always shown it.
constexpr std::string_view kSoundOn = "ON ";
constexpr std::string_view kSoundOff = "0FF";

void drawBoxFrame(ScreenBuffer& s, int column) {
    printAt(s, 10, column, frameRow('\xD5', '\xCD', 30, '\xB8'));
    for (int r = 11; r <= 19; ++r) printAt(s, r, column, frameRow('\xB3', ' ', 30, '\xB3'));
    printAt(s, 20, column, frameRow('\xD4', '\xCD', 30, '\xBE'));
}

std::string dateLine(const DateTexts& d) { return d.weekday + " " + d.month + "-" + d.day + "-" + d.year; }

void drawRuler(Shell& sh, int second) {
    ScreenBuffer& s = sh.screen();
    setColours(s, sh.colours.highlight);
    printAt(s, 6, 10, "\x18");
    for (int i = 1; i <= 60; ++i) {
        if (second < i) setColours(s, sh.colours.normal);
        printAt(s, 6, 10 + i, i % 5 == 0 ? "\x18" : "\x16");
    }
}

}  // namespace

std::string clockText12(int h, const std::string& text24) {
    std::string lastSix = text24.substr(text24.size() - 6);
    if (h >= 1 && h <= 11) return text24 + " AM";
    if (h == 0) return "12" + lastSix + " AM";
    if (h == 12) return "12" + lastSix + " PM";
    std::string t = std::to_string(h - 12) + lastSix + " PM";
    return t.size() < 11 ? "0" + t : t;
}

DateTexts readDateTexts(Shell& sh) {
    ClockDate d = sh.clock.date();
    return DateTexts{std::to_string(d.year), twoDigits(d.month), twoDigits(d.day),
                     std::string(kWeekdays[(d.weekday & 7) % 7])};
}

void playTone(Shell& sh, int toneNumber) {
    const Tone& t = kTones[toneNumber == 1 || toneNumber == 2 ? toneNumber : 0];
    int high = std::stoi(std::string(t.text.substr(0, 2)));
    int low = std::stoi(std::string(t.text.substr(2, 2)));
    sh.speaker.tone(kTimerClockHz / (high * 256 + low), t.lengthMs);
}

void drawOptionsBox(Shell& sh) {
    ScreenBuffer& s = sh.screen();
    const ColourScheme& c = sh.colours;
    setColours(s, c.alert);
    drawBoxFrame(s, 5);
    s.setColours(c.alert.fg, c.normal.bg);
    printPlaced(s, kOptionsTitle);
    for (const MenuItem& item : kMenu) {
        setColours(s, c.emphasis);
        printAt(s, item.row, kMenuColumn, item.hot);
        setColours(s, c.alert);
        s.print(item.rest);
    }
}

void drawConfigPanel(Shell& sh, const Settings& settings, bool sound, bool soundLineOnly, int countdownFlag) {
    ScreenBuffer& s = sh.screen();
    const Settings& st = settings;
    // From column 48 to the box's right side at 75: a hand-edited file can
    // hold a field of any length, and it must not run over the screen.
    constexpr std::size_t kItemRoom = 27;
    // A whole line at its item's place; item() puts the value after the
    // item's text.
    auto line = [&](const PlacedText& t, const std::string& text) {
        printAt(s, t.row, t.column, text.substr(0, kItemRoom));
    };
    auto item = [&](const PlacedText& t, std::string_view value) { line(t, std::string(t.text).append(value)); };
    setColours(s, sh.colours.panel);
    if (!soundLineOnly) {
        drawBoxFrame(s, 44);
        printPlaced(s, kConfigTitle);
        line(kStandardItem, st.timeStandardName + std::string(kStandardItem.text));
        item(kPortItem, st.serialDevice);
        item(kDialItem, st.dialString);
        item(kCountdownItem, countdownFlag != 0 ? kCountdownActive : kCountdownNotActive);
    }
    printPlaced(s, kSoundItem);
    s.print(sound ? kSoundOn : kSoundOff);
}

std::string runMainScreen(Shell& sh, const Settings& settings, int countdownFlag) {
    ScreenBuffer& s = sh.screen();
    const ColourScheme& c = sh.colours;
    setColours(s, c.alert);
    drawMainFrame(s);
    drawOptionsBox(sh);
    bool sound = true;
    drawConfigPanel(sh, settings, sound, false, countdownFlag);
    DateTexts date = readDateTexts(sh);
    setColours(s, c.normal);
    printPlaced(s, kClockHeading24);
    printPlaced(s, kClockHeading12);
    printPlaced(s, kTodayIs);
    setColours(s, c.emphasis);
    printAt(s, 8, 38, dateLine(date) + "     ");
    setColours(s, c.footer);
    for (int i = 0; i < 3; ++i) printCentered(s, 22 + i, kMakerLines[i]);
    setColours(s, c.normal);
    printPlaced(s, kRulerZero);
    for (int i = 5; i <= 60; i += 5) {
        s.locate(5, 9 + i);
        s.print(numericText(i));
    }

    int previousSecond = 0;
    long shown = -1;  // the rounded time the clocks show
    drawRuler(sh, static_cast<int>(std::fmod(roundedSeconds(timeOfDay(sh)), 60)));
    for (;;) {
        // Every pass starts in the emphasis colours, whether it draws or
        // not: the screens after a key inherit the colours that the pass
        // which read the key left, nearly always these.
        setColours(s, c.emphasis);
        auto n = static_cast<long>(roundedSeconds(timeOfDay(sh)));
        // Rewriting the clocks with the texts they already show would
        // change nothing on the screen: only a new second is drawn.
        if (n != shown) {
            shown = n;
            int h = static_cast<int>(n / 3600), m = static_cast<int>(n % 3600 / 60), sec = static_cast<int>(n % 60);
            if (h == 0 && m == 0 && (sec == 1 || sec == 2)) {
                date = readDateTexts(sh);
                printAt(s, 8, 38, dateLine(date) + "    ");
            }
            std::string t24 = clockText24(h, m, sec);
            printAt(s, 3, 25, t24);
            printAt(s, 3, 62, clockText12(h, t24));
            if (sec != previousSecond) {
                previousSecond = sec;
                setColours(s, c.highlight);
                if (sec == 0) {
                    printAt(s, 6, 70, "\x18");
                    if (sound) playTone(sh, 2);
                    drawRuler(sh, static_cast<int>(std::fmod(roundedSeconds(timeOfDay(sh)), 60)));
                    // A new minute starts the loop afresh, before any key
                    // is read.
                    continue;
                } else {
                    printAt(s, 6, 10 + sec, sec % 5 == 0 ? "\x18" : "\x16");
                    if (sound) playTone(sh, sec % 15 == 0 ? 1 : 0);
                }
            }
        }
        std::string k = s.pollKey();
        if (k.empty()) {
            // Nothing changes on the screen before the rounded second does,
            // or before midnight, where the time of day starts again from
            // 0 and 24:00:00 gives way to 00:00:00; a key still ends the
            // wait at once, and is read by a pass of its own.
            constexpr double kMidnight = 86400;
            const double t = timeOfDay(sh);
            const double change = std::min(std::floor(t + 0.5) + 0.5, kMidnight);
            sh.idleFor(static_cast<std::int64_t>((change - t) * 1e6) + 1000);
            continue;
        }
        if (k.size() == 1) k[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(k[0])));
        if (k == "A" || k == "G" || k == "M" || k == "R" || key::isEsc(k)) return k;
        if (k == "S") {
            sound = !sound;
            drawConfigPanel(sh, settings, sound, true, countdownFlag);
            continue;
        }
        s.beep();
    }
}

Next mainScreenEntry(Shell& sh, CallState& call, TerminalState& terminal, const Settings& settings) {
    ScreenBuffer& s = sh.screen();
    s.resetTextArea();
    s.clear();
    if (call.automaticMode) {
        call.timeSetMode = true;
        terminal.captureOn = false;
        call.numberToDial = settings.timeNumber;
        return Next::DialService;
    }
    if (call.redialing()) return Next::DialService;
    sh.lastKey = runMainScreen(sh, settings, settings.countdownDelay);
    call.timeSetMode = false;
    const std::string& k = sh.lastKey;
    if (key::isEsc(k)) return Next::ExitCleanly;
    if (k == "A") {
        // A call of its own tries the --dial list again, each once; the
        // ten redials of R belong to the first call only.
        if (call.redialsLeft == 0) call.armRedials(listRedials(sh.rules));
        call.timeSetMode = true;
        terminal.captureOn = true;
        call.numberToDial = settings.timeNumber;
        return Next::DialService;
    }
    if (k == "G") {
        terminal.captureOn = true;
        call.numberToDial = settings.infoNumber;
        return Next::DialService;
    }
    if (k == "M") return Next::OpenTerminal;
    return Next::SettingsEditor;
}

}  // namespace synclok
