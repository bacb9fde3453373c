// Collecting received lines and saving them with their recording header.
#include "terminal/capture.h"

#include <cmath>

#include "modem/line.h"
#include "shell/timing.h"
#include "shell/waits.h"
#include "shell/text_forms.h"

namespace synclok {
namespace {

constexpr std::string_view kQuestion = " Save Capture Buffer to Disk ? (Y/N) ";
constexpr std::string_view kNotSaved = "Buffer data not saved";
constexpr std::string_view kSaved = " Captured data saved in 'USNOCAP1.TXT' ";
constexpr std::string_view kBufferFull = "Capture Buffer full";
constexpr std::string_view kHeader = "Recorded - ";
constexpr std::string_view kLineEnd = "\r\n";
constexpr int kQuestionRow = 10;
constexpr int kAnswerRow = 12;
constexpr int kTextColumn = 20;

// The terminal goes on writing at its own remembered position afterwards,
// so the notice goes below that position, not wherever the console's
// cursor was left.
void announceFull(Shell& sh, TerminalState& t) {
    ScreenBuffer& s = sh.screen();
    s.beep();
    t.captureOn = false;
    s.locate(t.row ? t.row : kRows - 1, t.column ? t.column : 1);
    s.print("", true);
    s.print(kBufferFull, true);
}

void pauseAfterAnswer(Shell& sh) { timedWait(sh, waits::kAnswerPause, true, 0); }

// False when the disk or the directory refused the file.
bool saveCaptureFile(Shell& sh, const TerminalState& t) {
    const std::string text = captureFileText(t.capture, sh.clock.timeOfDay(), sh.clock.date());
    return sh.trap.step(kSiteCaptureSave, [&] { sh.files.writeAtomic(std::string(kCaptureFileName), text); });
}

// The rows of the answer and of a refused save's notice (its report and
// the cause below it).
void clearAnswerRows(ScreenBuffer& s) {
    for (int row = kAnswerRow; row <= kAnswerRow + 1; ++row) printAt(s, row, 1, std::string(kColumns - 1, ' '));
}

}  // namespace

void captureCharacter(Shell& sh, TerminalState& t, char ch) {
    CaptureState& c = t.capture;
    // A stored line holds at most what the line reader would: text without
    // carriage returns cannot grow the buffer without bound.
    if (ch == '\r' || c.line.size() < kMaxLineLength) c.line.push_back(ch);
    if (ch == '\r') {
        c.line.push_back('\n');
        // A full buffer keeps what it has: the line completed after capture
        // was switched on again is lost, and the notice comes again.
        if (c.lines.size() < kCaptureLines) c.lines.push_back(std::move(c.line));
        c.line.clear();
    }
    if (c.lines.size() >= kCaptureLines) announceFull(sh, t);
}

void offerCaptureSave(Shell& sh, TerminalState& t) {
    ScreenBuffer& s = sh.screen();
    setColours(s, sh.colours.highlight);
    printAt(s, kQuestionRow, kTextColumn, kQuestion);
    setColours(s, sh.colours.normal);
    // After a refused save the question stands again, with the lines
    // still in memory: Y tries again, N or Esc gives them up.
    bool refused = false;
    for (;;) {
        const std::string k = waitForKey(sh);
        if (k == "N" || k == "n" || (refused && key::isEsc(k))) {
            t.capture.lines.clear();
            clearAnswerRows(s);
            printAt(s, kAnswerRow, kTextColumn, kNotSaved);
            pauseAfterAnswer(sh);
            return;
        }
        if (k == "Y" || k == "y") {
            clearAnswerRows(s);
            if (!saveCaptureFile(sh, t)) {
                refused = true;
                s.locate(kAnswerRow, kTextColumn);
                sh.trap.showRefusedSave();
                continue;
            }
            printAt(s, kAnswerRow, kTextColumn, kSaved);
            s.print("", true);
            pauseAfterAnswer(sh);
            return;
        }
    }
}

std::string captureFileText(const CaptureState& capture, double timeOfDay, const ClockDate& date) {
    std::string out(kHeader);
    out += timeOfDayText(timeOfDay);
    out += ' ';
    out += dateText(date.month, date.day, date.year);
    out += kLineEnd;
    for (const std::string& line : capture.lines) out += line;
    return out;
}

}  // namespace synclok
