// Port opening, modem set-up, dialing with redial and the carrier wait.
#include "modem/dial.h"

#include "modem/carrier_text.h"
#include "modem/connect_speed.h"
#include "modem/line.h"
#include "shell/ending.h"
#include "shell/text_forms.h"
#include "shell/timing.h"

namespace synclok {
namespace {

constexpr std::string_view kLineParameters = "1200,e,7,1,rs,cs,ds,asc";
constexpr int kCommandSilence = 3;
constexpr int kCarrierWindow = 60;
constexpr int kNoticePause = 5;
constexpr std::int64_t kCarrierPollMicros = 50'000;
constexpr std::int64_t kSettleQuietMicros = 300'000;
constexpr std::int64_t kSettleLimitMicros = 3'000'000;

// ---- Screen texts -------------------------------------------------------

constexpr PlacedText kOpeningPort{12, kCentred, "Opening Communications File"};
constexpr PlacedText kSettingUp{12, kCentred, "Setting-up Modem"};
constexpr PlacedText kDialing{7, 5, "Dialing U.S. Naval Observatory"};
constexpr PlacedText kRedialTry{9, 5, "Redial Try # "};  // then the try's number
// The notices of a call that did not come about, which an automatic run
// also gives as its reason.
constexpr PlacedText kUnableToComplete{9, 5, "Unable to Complete Call"};
constexpr PlacedText kStoppedByUser{9, 5, "Stopped by User"};

// Sends one set-up command and requires some answer: the modem's echo.
// Bytes already waiting are older than the command (the NO CARRIER of a
// call the service ended) and cannot be its echo: they are dropped first,
// or their line end would read as a silent modem.
void command(Program& p, const std::string& text) {
    while (modemWaiting(p) > 0) modemTake(p);
    sendModemLine(p, text);
    if (readModemLine(p, kCommandSilence).text.empty())
        p.trap.raise(kSiteOpenModem, kDeviceTimeout, p.modem.devicePath() + ": modem not responding");
    flushModemInput(p);
}

// A channel that stayed open after a call can still be receiving the
// modem's report of its end (a NO CARRIER the service's hang-up caused a
// moment ago): its first line end would read as a silent modem. Discard
// until the line has been quiet a little while, within a bound.
void settleAfterCall(Program& p) {
    std::int64_t quietSince = p.clock.localMicros();
    const std::int64_t giveUp = quietSince + kSettleLimitMicros;
    for (;;) {
        const std::int64_t now = p.clock.localMicros();
        if (modemWaiting(p) > 0) {
            while (modemWaiting(p) > 0) modemTake(p);
            quietSince = now;
        }
        if (now - quietSince >= kSettleQuietMicros || now >= giveUp) return;
        p.idle();
    }
}

// Carrier detect, from the DCD line or, with --carrier=text, from the
// modem's messages.
bool carrierPresent(Program& p) {
    bool carrier = false;
    p.trap.step(kSiteDial, [&] { carrier = p.options.carrierFromText ? p.state.call.carrierSeen : p.modem.carrier(); });
    return carrier;
}

Next unableToComplete(Program& p) {
    ScreenBuffer& s = p.screen();
    s.beep();
    setColours(s, p.state.colours.alert);
    printPlaced(s, kUnableToComplete);
    // The main-screen entry would dial again at once in automatic mode: a
    // busy number would be called for ever.
    if (p.state.call.automaticMode && p.state.call.redialsLeft <= 0) return endUnattendedRun(p, kUnableToComplete.text);
    timedWait(p, kNoticePause, true, 0);
    s.clear();
    if (p.state.call.redialsLeft > 0) {
        --p.state.call.redialsLeft;
        return Next::DialService;
    }
    return Next::MainScreenEntry;
}

}  // namespace

std::string formDeviceString(const std::string& serialDevice) { return serialDevice + std::string(kLineParameters); }

void openModem(Program& p) {
    ScreenBuffer& s = p.screen();
    s.clear();
    printPlaced(s, kOpeningPort);
    p.state.deviceString = formDeviceString(p.state.settings.serialDevice);
    // A channel left open by a call that is still connected (a redial after
    // a failed dialogue) would carry the wake-up string to the service
    // instead of the modem; dropping DTR hangs that call up first.
    const bool afterCall = p.modem.isOpen();
    if (afterCall && carrierPresent(p)) p.closeAllFiles();
    p.trap.step(kSiteOpenModem, [&] { p.modem.open(p.state.deviceString); });
    if (afterCall) settleAfterCall(p);
    s.clear();
    printPlaced(s, kSettingUp);
    command(p, p.state.settings.wakeUpString);
    command(p, p.state.settings.setUpString);
}

Next stoppedByUser(Program& p) {
    ScreenBuffer& s = p.screen();
    s.beep();
    p.closeAllFiles();
    p.state.call.giveUp();
    setColours(s, p.state.colours.alert);
    printPlaced(s, kStoppedByUser);
    timedWait(p, kNoticePause, true, 0);
    s.clear();
    return Next::MainScreenEntry;
}

Next dialService(Program& p) {
    State& st = p.state;
    ScreenBuffer& s = p.screen();
    openModem(p);
    drawBox(s, 9);
    setColours(s, st.colours.alert);
    printPlaced(s, kDialing);
    if (st.call.redialsLeft > 0 && st.call.redialsLeft < 10) {
        printPlaced(s, kRedialTry);
        s.print(numericText(10 - st.call.redialsLeft));
    }
    st.utcHourOffset = static_cast<std::int16_t>(timeStandardAt(st.settings.timeStandard).utcHourOffset());
    st.call.connectSpeed = 0;
    sendModemLine(p, st.settings.dialString + st.call.numberToDial);
    // Esc here gives the call up: the trap's route for a dial without a
    // reaction then neither redials nor ends an unattended run.
    const ModemLine reaction = readCallLine(p, kCommandSilence);
    if (reaction.text.empty())
        p.trap.raise(kSiteDial, kNoDialReaction, p.modem.devicePath() + ": no answer to the dial command");

    CarrierText carrierText(st.settings.connectResponse, st.settings.noCarrierResponse);
    std::int32_t start = timeoutBase(p, kCarrierWindow);
    std::int32_t deadline = start + kCarrierWindow;
    while (deadline > windowTime(start, timeOfDay(p))) {
        if (modemWaiting(p) > 0) {
            std::string flushed = flushModemInput(p);
            if (p.options.carrierFromText) st.call.carrierSeen = carrierText.scan(flushed, st.call.carrierSeen);
            if (auto speed = connectSpeed(flushed, st.settings.connectResponse)) st.call.connectSpeed = *speed;
        }
        if (carrierPresent(p)) return Next::ServiceDialogue;
        if (st.lastKey == "\x1b") return Next::StoppedByUser;
        st.lastKey = s.pollKey();
        // Carrier detect can only be asked for, not waited on; a twentieth
        // of a second is soon enough for a line that rings for seconds.
        p.idleFor(kCarrierPollMicros);
    }
    return unableToComplete(p);
}

}  // namespace synclok
