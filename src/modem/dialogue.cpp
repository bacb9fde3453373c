// The service dialogue: what the service sends is shown below the
// connected banner as it arrives.
#include "modem/dialogue.h"

#include <utility>

#include "modem/call_service.h"
#include "modem/line.h"
#include "shell/ending.h"
#include "shell/text_forms.h"
#include "shell/timing.h"
#include "shell/waits.h"

namespace synclok {
namespace {

// ---- Screen texts -------------------------------------------------------

// The connected banner is the service's own (ServiceTexts::connectedBanner).
constexpr int kBannerRow = 1, kBannerColumn = 1;
// Printed at the cursor, below what the service sent. The failures are also
// an automatic run's reason.
constexpr std::string_view kNoSignOn = "Sign-on message not received";
constexpr std::string_view kNoAcknowledgment = "ID Acknowledgment not received";
constexpr std::string_view kNoTimeSignal = "Time Signal NOT Received";
constexpr std::string_view kDisconnected = "Disconnected - Press any key to Continue";
// A call whose device vanished before its carrier came up.
constexpr std::string_view kNotCompleted = "Unable to Complete Call";
constexpr int kNoticeRow = 9, kNoticeColumn = 5;
// Then, on the result line after the run's prefix, or below the notice.
constexpr std::string_view kDeviceDisconnected = "device disconnected: ";

// Esc while the service talks gives up the call: whatever ends it then
// goes back to the main screen.
ModemLine readLine(Call c) { return readCallLine(c, waits::kLineSilence); }

// Whether the phase has had a line its carriage return completed since
// its start or the last Esc: a line completes it, Esc clears it and
// silence leaves it as it was.
bool stillComplete(bool complete, const ModemLine& line) {
    if (line.completed()) return true;
    return complete && !line.escaped();
}

bool windowOpen(Call c, std::int32_t start) { return start + waits::kPhaseWindow > windowTime(start, timeOfDay(c.shell)); }

Next failure(Call c, std::string_view notice) {
    ScreenBuffer& s = c.shell.screen();
    setColours(s, c.shell.colours.alert);
    s.print(notice, true);
    return endCall(c, notice);
}

// The notice's rows: inside the dialing box when it is up, else whole.
void clearNoticeRows(ScreenBuffer& s, bool onTheDialingBox) {
    constexpr int kBoxInnerEnd = 51;
    const int from = onTheDialingBox ? kNoticeColumn : 1;
    const int to = onTheDialingBox ? kBoxInnerEnd : kColumns;
    for (int row = kNoticeRow; row <= kNoticeRow + 3; ++row) printAt(s, row, from, std::string(to - from + 1, ' '));
}

}  // namespace

Next identification(Call c) {
    ScreenBuffer& s = c.shell.screen();
    std::int32_t start = timeoutBase(c.shell, waits::kPhaseWindow);
    bool complete = false;
    for (;;) {
        if (!windowOpen(c, start)) return failure(c, kNoSignOn);
        const ModemLine line = readLine(c);
        if (line.carrierLost()) return failure(c, kNoSignOn);
        s.print(line.text, true);
        // Esc, or a first wait that ends in silence, stops the call.
        complete = stillComplete(complete, line);
        if (!complete) return Next::StoppedByUser;
        if (line.text.find(c.settings.idPrompt) != std::string::npos) break;
    }
    sendModemLine(c, c.settings.idString);
    s.print(readLine(c).text);
    start = timeoutBase(c.shell, waits::kPhaseWindow);
    bool acknowledged = false;
    while (windowOpen(c, start)) {
        const ModemLine line = readLine(c);
        if (line.carrierLost()) break;
        s.print(line.text, true);
        acknowledged = stillComplete(acknowledged, line);
        if (line.text.find("HELLO") != std::string::npos) acknowledged = true;
        if (line.text.find('*') != std::string::npos) break;
    }
    if (acknowledged) return Next::RunTerminal;
    return failure(c, kNoAcknowledgment);
}

Next timeSignalFraming(Call c) {
    // A line that ends in its mark, or in the boundary that is its mark,
    // brings the mark with it.
    const RealtimeHold forTheMark(
        callService(c.shell.rules).markPlace != MarkPlace::NextLine ? c.shell.realtime : nullptr);
    for (;;) {
        if (!windowOpen(c, c.state.framingStart)) return Next::TimeSignalNotReceived;
        const ModemLine read = readLine(c);
        // The call is over: the window's remaining seconds would only wait.
        if (read.carrierLost() || read.callOver()) return Next::TimeSignalNotReceived;
        const std::string& line = read.text;
        printReceived(c, line, false);
        // Greetings, noise and damaged lines are read past; so is a line of
        // another service's form, which this call cannot time.
        if (!callService(c.shell.rules).recognisesTimeLine(line, callNumberOwner(c.shell.rules, c.state))) continue;
        c.state.lineAcceptedAt = timeOfDayText(timeOfDay(c.shell));
        c.state.timeSignalLine = line;
        // A mark between the line's CR and LF came with the CR.
        const bool markAtLineEnd = callService(c.shell.rules).markPlace == MarkPlace::LineBoundary;
        c.state.timeLineLastByte = markAtLineEnd ? read.carriageReturn : read.last;
        return Next::SetClock;
    }
}

// A call whose marks came but could not be used says why below the notice,
// and that is the run's cause.
Next timeSignalNotReceived(Call c) {
    if (c.state.unusableMarks.empty()) return failure(c, kNoTimeSignal);
    ScreenBuffer& s = c.shell.screen();
    setColours(s, c.shell.colours.alert);
    s.print(kNoTimeSignal, true);
    const std::string cause = c.state.unusableMarks;
    printAddedLine(s, cause);
    return endCall(c, cause);
}

Next serviceDialogue(Call c) {
    ScreenBuffer& s = c.shell.screen();
    s.clear();
    printPlaced(s, {kBannerRow, kBannerColumn, callService(c.shell.rules).texts.connectedBanner});
    s.setTextArea(2, 24);
    setColours(s, c.shell.colours.normal);
    if (!c.state.timeSetMode) return Next::Identification;
    c.state.framingStart = timeoutBase(c.shell, waits::kPhaseWindow);
    c.state.calibrationStart.reset();
    c.state.marksEchoed = 0;
    c.state.unusableMarks.clear();
    return Next::TimeSignalFraming;
}

Next deviceDisconnected(Call c) {
    ScreenBuffer& s = c.shell.screen();
    // Another dial would find no device to open.
    c.state.redialsLeft = 0;
    const std::string cause = std::string(kDeviceDisconnected) + c.channel.devicePath();
    // A call that had failed already and was hanging up keeps that failure
    // as its result; the device's going is said beneath it.
    const std::string failedWith = std::exchange(c.state.failedWith, {});
    if (!failedWith.empty()) {
        printAddedLine(s, cause);
    } else {
        std::string_view notice;
        if (c.state.dialed) notice = !c.state.reachedService ? kNotCompleted : c.state.timeSetMode ? kNoTimeSignal : "";
        // On the dialing box, or before the dial over the set-up's screen
        // or the terminal's text: what was there goes first, in the
        // screen's own colours, as the notice's rows are shorter than what
        // they cover ("Setting-up Modem" showed through their end).
        if (!c.state.reachedService) clearNoticeRows(s, c.state.dialed);
        s.beep();
        setColours(s, c.shell.colours.alert);
        if (!c.state.reachedService) {
            // On the dialing box, where a failed dial says so.
            if (!notice.empty()) printPlaced(s, {kNoticeRow, kNoticeColumn, notice});
            printPlaced(s, {kNoticeRow + 1, kNoticeColumn, cause});
            s.locate(kNoticeRow + 3, kNoticeColumn);
        } else {
            // Below what the service sent.
            if (s.column() > 1) s.print("", true);
            if (!notice.empty()) s.print(notice, true);
            printAddedLine(s, cause);
        }
        setColours(s, c.shell.colours.normal);
    }
    if (c.state.automaticMode) return endUnattendedRun(c.shell, failedWith.empty() ? cause : failedWith);
    s.print(kDisconnected);
    c.shell.lastKey = waitForKey(c.shell);
    s.resetTextArea();
    s.clear();
    return Next::MainScreenEntry;
}

Next endCall(Call c, std::string_view notice) {
    ScreenBuffer& s = c.shell.screen();
    setColours(s, c.shell.colours.normal);
    c.state.failedWith = notice;
    if (modemWaiting(c) > 0) flushModemInput(c);
    sendModemLine(c, "\x04");
    s.print("", true);
    if (c.state.redialsLeft > 0) {
        --c.state.redialsLeft;
        c.state.failedWith.clear();
        s.resetTextArea();
        s.clear();
        return Next::DialService;
    }
    if (c.state.automaticMode) return endUnattendedRun(c.shell, notice);
    s.print(kDisconnected);
    c.shell.lastKey = waitForKey(c.shell);
    s.resetTextArea();
    return Next::MainScreenEntry;
}

}  // namespace synclok
