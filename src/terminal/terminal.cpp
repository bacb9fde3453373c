// The manual terminal: received text on rows 1 to 24, typed keys to the
// modem, the status line on row 25, capture on Alt-C, close on Esc.
//
// One loop alternates between the two sources: everything waiting on the
// channel is shown first, then the keyboard is polled once. Screen output of
// the two therefore never interleaves; what arrives meanwhile waits in the
// channel's receive buffer. Received bytes reach the screen only as glyphs
// of the screen model, and only those in kAcceptedCharacters, so nothing the
// line sends can act on the user's own terminal beyond its bell, which
// rings at most once a second. Ctrl-C is typed to the line here, as in any
// serial terminal. The terminal's own cursor (TerminalState) outlives a
// run, so a later run goes on where the last one stopped.
#include "terminal/terminal.h"

#include <optional>

#include "modem/dial.h"
#include "modem/line.h"
#include "shell/bell_limit.h"
#include "shell/text_forms.h"
#include "terminal/capture.h"

namespace synclok {
namespace {

constexpr std::string_view kStatusClose = " <Esc> to Close Terminal ";
constexpr std::string_view kStatusCaptureOn = " <Alt-C>apture On ";
constexpr std::string_view kStatusCaptureOff = " <Alt-C>apture Off ";
constexpr int kStatusRow = kRows;
constexpr int kLastTextRow = kRows - 1;
constexpr char kLineFeed = 10;
// Cursor left, blank, cursor left: the erase of the character to the left.
constexpr std::string_view kErase = "\x1d \x1d";
std::size_t waiting(TerminalSession c) { return modemWaiting(c, kSiteTerminal); }
int take(TerminalSession c) { return modemTake(c, kSiteTerminal); }
void send(TerminalSession c, std::string_view bytes) { sendModemRaw(c, bytes, kSiteTerminal); }

// 0 is the position of a terminal that has not run yet: the bottom row's
// start.
void normalisePosition(TerminalState& t) {
    if (t.column == 0) t.column = 1;
    if (t.row == 0) t.row = kLastTextRow;
}

void takeCursor(TerminalSession c) {
    c.terminal.row = c.shell.screen().row();
    c.terminal.column = c.shell.screen().column();
}

void writeStatusLine(TerminalSession c) {
    ScreenBuffer& s = c.shell.screen();
    setColours(s, c.shell.colours.highlight);
    s.locate(kStatusRow, 1);
    s.print(kStatusClose);
    s.print(c.terminal.captureOn ? kStatusCaptureOn : kStatusCaptureOff);
    setColours(s, c.shell.colours.normal);
}

void showReceived(TerminalSession c, BellLimit& bells) {
    TerminalState& t = c.terminal;
    ScreenBuffer& s = c.shell.screen();
    while (waiting(c) >= 1) {
        const int b = take(c);
        // A read the trap passed over yields nothing; leave the rest for
        // the next pass rather than spin on a failing channel.
        if (b < 0) return;
        const char ch = static_cast<char>(b);
        if (ch == kLineFeed) continue;
        normalisePosition(t);
        if (ch == key::kBackspace) {
            s.locate(t.row, t.column);
            s.print(kErase);
            if (t.column > 1) --t.column;
            continue;
        }
        // Ctrl-Z, escape sequences and high bytes all end here unseen.
        if (kAcceptedCharacters.find(ch) == std::string_view::npos) continue;
        if (t.captureOn) captureCharacter(c.shell, t, ch);
        // A bell draws nothing and moves nothing: one that may not ring
        // has nothing left to write.
        if (ch == kBell && !bells.mayRing(c.shell.clock.localMicros())) continue;
        s.locate(t.row, t.column);
        s.print(std::string_view(&ch, 1));
        takeCursor(c);
    }
}

void toggleCapture(TerminalSession c) {
    TerminalState& t = c.terminal;
    ScreenBuffer& s = c.shell.screen();
    t.captureOn = !t.captureOn;
    s.setTextArea(kStatusRow, kStatusRow);
    writeStatusLine(c);
    s.setTextArea(1, kLastTextRow);
    s.locate(t.row, t.column);
}

void eraseTyped(TerminalSession c) {
    TerminalState& t = c.terminal;
    ScreenBuffer& s = c.shell.screen();
    send(c, std::string_view("\b", 1));
    if (t.column == 1) {
        s.beep();
        return;
    }
    s.locate(t.row, t.column);
    s.print(kErase);
    --t.column;
}

// While the terminal runs, Ctrl-C is typed to the line like any other
// key, as in every serial terminal; whatever way the terminal is left, it
// is the interrupt again.
class CtrlCForTheLine {
public:
    explicit CtrlCForTheLine(ScreenBuffer& s) : s_(s) { s_.setCtrlCTyped(true); }
    ~CtrlCForTheLine() { s_.setCtrlCTyped(false); }
    CtrlCForTheLine(const CtrlCForTheLine&) = delete;
    CtrlCForTheLine& operator=(const CtrlCForTheLine&) = delete;

private:
    ScreenBuffer& s_;
};

// The main loop; returns on Esc.
void mainLoop(TerminalSession c) {
    TerminalState& t = c.terminal;
    ScreenBuffer& s = c.shell.screen();
    const CtrlCForTheLine ctrlC(s);
    BellLimit bells;
    for (;;) {
        showReceived(c, bells);
        normalisePosition(t);
        s.locate(t.row, t.column);
        const std::string k = s.pollKey();
        if (key::isExtended(k) && static_cast<unsigned char>(k[1]) == key::kAltC) {
            toggleCapture(c);
        } else if (key::isEsc(k)) {
            return;
        } else if (k.size() == 1 && k[0] == key::kBackspace) {
            eraseTyped(c);
        } else if (!k.empty()) {
            send(c, k);
            takeCursor(c);
        }
        // Only a received byte or a key changes anything here, and either
        // ends the wait at once. Keys already queued (a paste, or an Esc
        // typed behind other keys) are not news to the wait, which would
        // hold each of them until the line next said something: their
        // passes only take in what arrived, without waiting.
        c.shell.idleFor(s.keyWaiting() ? 0 : kMicros);
    }
}

Next closeTerminal(TerminalSession c) {
    ScreenBuffer& s = c.shell.screen();
    c.shell.closeAllFiles();
    s.resetTextArea();
    s.clear();
    if (!c.terminal.capture.lines.empty()) offerCaptureSave(c.shell, c.terminal);
    return Next::StartupSequence;
}

}  // namespace

Next openTerminal(TerminalSession c) {
    c.state.dialed = c.state.reachedService = false;
    c.state.failedWith.clear();
    openModem(c);
    // In the colours the main screen left; the terminal sets its own only
    // for what it writes.
    c.shell.screen().clear();
    return Next::RunTerminal;
}

Next runTerminal(TerminalSession c) {
    TerminalState& t = c.terminal;
    ScreenBuffer& s = c.shell.screen();
    s.resetTextArea();
    writeStatusLine(c);
    s.setTextArea(1, kLastTextRow);
    // Whatever the modem or the service said before the terminal was there
    // to show it is not the user's to see.
    if (waiting(c) >= 1) flushModemInput(c);
    s.showCursor(true);

    try {
        mainLoop(c);
    } catch (const Jump& jump) {
        // A device that goes away under the terminal ends the call (or
        // the program) through the trap; the lines captured until then
        // are still the user's to keep. The call's end is told on a
        // screen of its own, not over the terminal's text and status line.
        const bool gone = jump.next == Next::DeviceDisconnected;
        if (!gone && (jump.next != Next::End || t.capture.lines.empty())) throw;
        closeTerminal(c);
        return jump.next;
    }
    return closeTerminal(c);
}

}  // namespace synclok
