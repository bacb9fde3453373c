// The service dialogue: what the service sends is shown below the
// connected banner as it arrives.
#include "modem/dialogue.h"

#include "modem/line.h"
#include "shell/ending.h"
#include "shell/text_forms.h"
#include "shell/timing.h"

namespace synclok {
namespace {

constexpr int kPhaseWindow = 20;
constexpr int kLineSilence = 30;
constexpr std::size_t kMinTimeSignalLength = 20;

// ---- Screen texts -------------------------------------------------------

constexpr PlacedText kConnectedBanner{1, 1,
                                      "******************  Connected to US Naval Observatory *****************"};
// Printed at the cursor, below what the service sent. The failures are also
// an automatic run's reason.
constexpr std::string_view kNoSignOn = "Sign-on message not received";
constexpr std::string_view kNoAcknowledgment = "ID Acknowledgment not received";
constexpr std::string_view kNoTimeSignal = "Time Signal NOT Received";
constexpr std::string_view kDisconnected = "Disconnected - Press any key to Continue";

// Esc while the service talks gives up the call: whatever ends it then
// goes back to the main screen.
ModemLine readLine(Program& p) { return readCallLine(p, kLineSilence); }

// Whether the phase has had a line its carriage return completed since
// its start or the last Esc: a line completes it, Esc clears it and
// silence leaves it as it was.
bool stillComplete(bool complete, const ModemLine& line) {
    if (line.completed()) return true;
    return complete && !line.escaped();
}

bool windowOpen(Program& p, std::int32_t start) { return start + kPhaseWindow > windowTime(start, timeOfDay(p)); }

Next failure(Program& p, std::string_view notice) {
    ScreenBuffer& s = p.screen();
    setColours(s, p.state.colours.alert);
    s.print(notice, true);
    return endCall(p, notice);
}

}  // namespace

Next identification(Program& p) {
    State& st = p.state;
    ScreenBuffer& s = p.screen();
    std::int32_t start = timeoutBase(p, kPhaseWindow);
    bool complete = false;
    for (;;) {
        if (!windowOpen(p, start)) return failure(p, kNoSignOn);
        const ModemLine line = readLine(p);
        s.print(line.text, true);
        // Esc, or a first wait that ends in silence, stops the call.
        complete = stillComplete(complete, line);
        if (!complete) return Next::StoppedByUser;
        if (line.text.find(st.settings.idPrompt) != std::string::npos) break;
    }
    sendModemLine(p, st.settings.idString);
    s.print(readLine(p).text);
    start = timeoutBase(p, kPhaseWindow);
    bool acknowledged = false;
    while (windowOpen(p, start)) {
        const ModemLine line = readLine(p);
        s.print(line.text, true);
        acknowledged = stillComplete(acknowledged, line);
        if (line.text.find("HELLO") != std::string::npos) acknowledged = true;
        if (line.text.find('*') != std::string::npos) break;
    }
    if (acknowledged) return Next::RunTerminal;
    return failure(p, kNoAcknowledgment);
}

Next timeSignalFraming(Program& p) {
    State& st = p.state;
    ScreenBuffer& s = p.screen();
    for (;;) {
        if (!windowOpen(p, st.framingStart)) return Next::TimeSignalNotReceived;
        std::string line = readLine(p).text;
        s.print(line);
        if (line.size() < kMinTimeSignalLength || line.find("UTC") == std::string::npos) continue;
        st.timeSet.lineAcceptedAt = timeOfDayText(timeOfDay(p));
        st.timeSet.timeSignalLine = line;
        return Next::SetClock;
    }
}

Next timeSignalNotReceived(Program& p) { return failure(p, kNoTimeSignal); }

Next serviceDialogue(Program& p) {
    ScreenBuffer& s = p.screen();
    s.clear();
    printPlaced(s, kConnectedBanner);
    s.setTextArea(2, 24);
    setColours(s, p.state.colours.normal);
    if (!p.state.call.timeSetMode) return Next::Identification;
    p.state.framingStart = timeoutBase(p, kPhaseWindow);
    return Next::TimeSignalFraming;
}

Next endCall(Program& p, std::string_view notice) {
    State& st = p.state;
    ScreenBuffer& s = p.screen();
    setColours(s, st.colours.normal);
    if (modemWaiting(p) > 0) flushModemInput(p);
    sendModemLine(p, "\x04");
    s.print("", true);
    if (st.call.redialsLeft > 0) {
        --st.call.redialsLeft;
        s.resetTextArea();
        s.clear();
        return Next::DialService;
    }
    if (st.call.automaticMode) return endUnattendedRun(p, notice);
    s.print(kDisconnected);
    st.lastKey = waitForKey(p);
    s.resetTextArea();
    return Next::MainScreenEntry;
}

}  // namespace synclok
