// Collecting received lines and saving them with their recording header.
#include "terminal/capture.h"

#include <algorithm>
#include <cmath>

#include "modem/line.h"
#include "shell/timing.h"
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
constexpr int kAnswerPause = 5;

// The terminal goes on writing at its own remembered position afterwards,
// so the notice goes below that position, not wherever the console's
// cursor was left.
void announceFull(Program& p) {
    ScreenBuffer& s = p.screen();
    s.beep();
    p.state.captureOn = 0;
    s.locate(p.state.terminalRow ? p.state.terminalRow : kRows - 1, p.state.terminalColumn ? p.state.terminalColumn : 1);
    s.print("", true);
    s.print(kBufferFull, true);
}

void pauseAfterAnswer(Program& p) { timedWait(p, kAnswerPause, true, 0); }

void saveCaptureFile(Program& p) {
    const std::string text =
        captureFileText(p.state.capture, p.state.captureLineCount, p.clock.timeOfDay(), p.clock.date());
    p.trap.step(kSiteCaptureSave, [&] { p.platform.files.writeAtomic(std::string(kCaptureFileName), text); });
}

}  // namespace

void captureCharacter(Program& p, char ch) {
    State& st = p.state;
    CaptureState& c = st.capture;
    // A stored line holds at most what the line reader would: text without
    // carriage returns cannot grow the buffer without bound.
    if (ch == '\r' || c.line.size() < kMaxLineLength) c.line.push_back(ch);
    if (ch == '\r') {
        c.line.push_back('\n');
        // A full buffer keeps what it has: the line completed after capture
        // was switched on again is lost, and the notice comes again.
        if (st.captureLineCount < kCaptureLines) {
            c.lines.resize(static_cast<std::size_t>(st.captureLineCount));
            c.lines.push_back(std::move(c.line));
            ++st.captureLineCount;
        }
        c.line.clear();
    }
    if (st.captureLineCount >= kCaptureLines) announceFull(p);
}

void offerCaptureSave(Program& p) {
    State& st = p.state;
    ScreenBuffer& s = p.screen();
    setColours(s, st.colours.highlight);
    printAt(s, kQuestionRow, kTextColumn, kQuestion);
    setColours(s, st.colours.normal);
    for (;;) {
        const std::string k = waitForKey(p);
        if (k == "N" || k == "n") {
            st.captureLineCount = 0;
            st.capture.lines.clear();
            printAt(s, kAnswerRow, kTextColumn, kNotSaved);
            pauseAfterAnswer(p);
            return;
        }
        if (k == "Y" || k == "y") {
            saveCaptureFile(p);
            printAt(s, kAnswerRow, kTextColumn, kSaved);
            s.print("", true);
            pauseAfterAnswer(p);
            return;
        }
    }
}

std::string captureFileText(const CaptureState& capture, int lineCount, double timeOfDay, const ClockDate& date) {
    std::string out(kHeader);
    out += timeOfDayText(timeOfDay);
    out += ' ';
    out += dateText(date.month, date.day, date.year);
    out += kLineEnd;
    const std::size_t n = std::min(capture.lines.size(), static_cast<std::size_t>(std::max(lineCount, 0)));
    for (std::size_t i = 0; i < n; ++i) out += capture.lines[i];
    return out;
}

}  // namespace synclok
