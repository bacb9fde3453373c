// Port opening, modem set-up, dialing with redial and the carrier wait.
#include "modem/dial.h"

#include <algorithm>

#include "modem/call_service.h"
#include "modem/carrier_text.h"
#include "modem/connect_speed.h"
#include "modem/dial_answer.h"
#include "modem/line.h"
#include "shell/ending.h"
#include "shell/text_forms.h"
#include "shell/timing.h"
#include "shell/waits.h"

namespace synclok {
namespace {

// ---- Screen texts -------------------------------------------------------

constexpr PlacedText kOpeningPort{12, kCentred, "Opening Communications File"};
constexpr PlacedText kSettingUp{12, kCentred, "Setting-up Modem"};
// The dialing box's text is the service's own (ServiceTexts::dialingBox).
constexpr int kDialingRow = 7, kDialingColumn = 5;
constexpr PlacedText kRedialTry{9, 5, "Redial Try # "};  // then the try's number
// The notices of a call that did not come about, which an automatic run
// also gives as its reason.
constexpr PlacedText kUnableToComplete{9, 5, "Unable to Complete Call"};
constexpr PlacedText kStoppedByUser{9, 5, "Stopped by User"};

// Sends one set-up command and requires some answer: the modem's echo.
// Bytes already waiting are older than the command (the NO CARRIER of a
// call the service ended) and cannot be its echo: they are dropped first,
// or their line end would read as a silent modem.
void command(Call c, const std::string& text) {
    while (modemWaiting(c) > 0) modemTake(c);
    sendModemLine(c, text);
    const auto echo = [&](std::string_view soFar) { return bytesBeforeEchoEnds(text, soFar); };
    const LineLimits answerLimit{.longest = std::nullopt, .untilMicros = monotonicMicros(c.shell) + waits::kCommandAnswerLimit * kMicros};
    if (readModemLine(c, waits::kCommandSilence, nullptr, {}, echo, answerLimit).text.empty())
        c.shell.trap.raise(kSiteOpenModem, kDeviceTimeout, c.channel.devicePath() + ": modem not responding");
    flushModemInput(c);
}

// A channel that stayed open after a call can still be receiving the
// modem's report of its end (a NO CARRIER the service's hang-up caused a
// moment ago): its first line end would read as a silent modem. Discard
// until the line has been quiet a little while, within a bound.
void settleAfterCall(Call c) {
    std::int64_t quietSince = c.shell.clock.localMicros();
    const std::int64_t giveUp = quietSince + waits::kSettleLimitMicros;
    for (;;) {
        const std::int64_t now = c.shell.clock.localMicros();
        if (modemWaiting(c) > 0) {
            while (modemWaiting(c) > 0) modemTake(c);
            quietSince = now;
        }
        if (now - quietSince >= waits::kSettleQuietMicros || now >= giveUp) return;
        // A byte restarts the quiet and ends the pass; nothing else is due
        // before the quiet is over or the bound is reached.
        c.shell.idleFor(std::min(quietSince + waits::kSettleQuietMicros, giveUp) - now);
    }
}

// Carrier detect, from the DCD line or, with --carrier=text, from the
// modem's messages.
bool carrierPresent(Call c) {
    bool carrier = false;
    c.shell.trap.step(kSiteDial,
                      [&] { carrier = c.shell.rules.carrierFromText ? c.state.carrierSeen : c.channel.carrier(); });
    return carrier;
}

// Key G on a service without an information number: there is nothing to
// dial, and no redial would find one.
Next nothingToDial(Call c) {
    ScreenBuffer& s = c.shell.screen();
    s.clear();
    s.beep();
    setColours(s, c.shell.colours.alert);
    printPlaced(s, kUnableToComplete);
    if (c.state.automaticMode) return endUnattendedRun(c.shell, kUnableToComplete.text);
    timedWait(c.shell, waits::kNoticePause, true, 0);
    s.clear();
    return Next::MainScreenEntry;
}

// The runs without a screen to watch (and the measurements, which have no
// counterpart on the screens) take the modem at its word: a BUSY ends the
// try at once. The screens wait out their minute whatever the modem said.
bool modemAnswerEndsTry(const RunRules& r) { return r.noScreen || r.measuresOnly(); }

// A try the modem's answer ended early: the next dial still waits for the
// minute a whole try would have taken, so a laboratory's line is not
// hammered. False when Esc gave the call up.
bool waitOutCarrierWindow(Call c, std::int32_t windowStart) {
    while (windowStart + waits::kCarrierWindow > windowTime(windowStart, timeOfDay(c.shell))) {
        if (key::isEsc(c.shell.lastKey)) return false;
        c.shell.lastKey = c.shell.screen().pollKey();
        c.shell.idleFor(waits::kCarrierPollMicros);
    }
    return true;
}

Next unableToComplete(Call c, std::int32_t windowStart) {
    ScreenBuffer& s = c.shell.screen();
    s.beep();
    setColours(s, c.shell.colours.alert);
    printPlaced(s, kUnableToComplete);
    std::string reason(kUnableToComplete.text);
    if (!c.state.modemAnswer.empty()) {
        reason += ": " + c.state.modemAnswer;
        // Only the log names it: the screens keep their notice as it is.
        if (c.shell.rules.noScreen) s.print(": " + c.state.modemAnswer);
    }
    // The main-screen entry would dial again at once in automatic mode: a
    // busy number would be called for ever.
    if (c.state.automaticMode && c.state.redialsLeft <= 0) return endUnattendedRun(c.shell, reason);
    if (c.state.redialsLeft > 0 && !waitOutCarrierWindow(c, windowStart)) return Next::StoppedByUser;
    timedWait(c.shell, waits::kNoticePause, true, 0);
    s.clear();
    if (c.state.redialsLeft > 0) {
        --c.state.redialsLeft;
        return Next::DialService;
    }
    return Next::MainScreenEntry;
}

}  // namespace

std::string formDeviceString(const std::string& serialDevice) {
    return formDeviceString(serialDevice, *lineParameters(defaultService(), defaultService().defaultSpeed()));
}

std::string formDeviceString(const std::string& serialDevice, const LineParameters& params) {
    return serialDevice + deviceParameterText(params);
}

std::int16_t listRedials(const RunRules& rules) {
    const std::size_t listed = rules.dialCommands.size();
    constexpr std::size_t kMostListed = 1000;
    return listed == 0 ? 0 : static_cast<std::int16_t>(std::min(listed, kMostListed) - 1);
}

std::optional<std::string> commandToDial(Call c) {
    const std::vector<std::string>& list = c.shell.rules.dialCommands;
    if (c.state.timeSetMode && !list.empty())
        return list[static_cast<std::size_t>(std::max(0, c.state.tryIndex())) % list.size()];
    const Service& service = callService(c.shell.rules);
    // The settings' own numbers are the Naval Observatory's, as edited.
    if (service.dialPrefix == DialPrefix::DialString) return c.settings.dialString + c.state.numberToDial;
    const CallPurpose purpose = c.state.timeSetMode ? CallPurpose::TimeSet : CallPurpose::Information;
    return dialCommand(service, c.settings.dialString, purpose);
}

void openModem(Call c) {
    ScreenBuffer& s = c.shell.screen();
    s.clear();
    printPlaced(s, kOpeningPort);
    c.state.deviceString = formDeviceString(c.settings.serialDevice, callLineParameters(c.shell.rules));
    // A channel left open by a call that is still connected (a redial after
    // a failed dialogue) would carry the wake-up string to the service
    // instead of the modem; dropping DTR hangs that call up first.
    const bool afterCall = c.channel.isOpen();
    if (afterCall && carrierPresent(c)) c.shell.closeAllFiles();
    c.shell.trap.step(kSiteOpenModem, [&] { c.channel.open(c.state.deviceString); });
    if (afterCall) settleAfterCall(c);
    s.clear();
    printPlaced(s, kSettingUp);
    command(c, c.settings.wakeUpString);
    command(c, c.settings.setUpString);
}

Next stoppedByUser(Call c) {
    ScreenBuffer& s = c.shell.screen();
    s.beep();
    c.shell.closeAllFiles();
    c.state.giveUp();
    setColours(s, c.shell.colours.alert);
    printPlaced(s, kStoppedByUser);
    timedWait(c.shell, waits::kNoticePause, true, 0);
    s.clear();
    return Next::MainScreenEntry;
}

Next dialService(Call c) {
    ScreenBuffer& s = c.shell.screen();
    const std::optional<std::string> command = commandToDial(c);
    if (!command) return nothingToDial(c);
    c.state.dialed = true;
    c.state.dialledCommand = *command;
    c.state.reachedService = false;
    c.state.failedWith.clear();
    openModem(c);
    drawBox(s, 9);
    setColours(s, c.shell.colours.alert);
    printPlaced(s, {kDialingRow, kDialingColumn, callService(c.shell.rules).texts.dialingBox});
    if (c.state.redialsLeft > 0 && c.state.tryIndex() > 0) {
        printPlaced(s, kRedialTry);
        s.print(numericText(c.state.tryIndex()));
    }
    c.state.utcHourOffset = static_cast<std::int16_t>(timeStandardAt(c.settings.timeStandard).utcHourOffset());
    c.state.connectSpeed = 0;
    c.state.timeLineLength = 0;
    c.state.modemAnswer.clear();
    c.state.carrierUp = false;
    c.state.carrierUpMicros.reset();
    c.state.restOfDamagedLine = false;
    sendModemLine(c, *command);
    // Esc here gives the call up: the trap's route for a dial without a
    // reaction then neither redials nor ends an unattended run.
    const ModemLine reaction = readCallLine(c, waits::kCommandSilence, *command);
    if (reaction.text.empty())
        c.shell.trap.raise(kSiteDial, kNoDialReaction, c.channel.devicePath() + ": no answer to the dial command");

    CarrierText carrierText(c.settings.connectResponse, c.settings.noCarrierResponse);
    // Without echo the reaction itself may be the answer (ERROR, NO DIALTONE).
    DialAnswers answers(c.settings.noCarrierResponse);
    const bool endsAtOnce = modemAnswerEndsTry(c.shell.rules);
    std::int32_t start = timeoutBase(c.shell, waits::kCarrierWindow);
    std::int32_t deadline = start + waits::kCarrierWindow;
    if (auto cause = answers.scan(reaction.text)) {
        c.state.modemAnswer = *cause;
        if (endsAtOnce) return unableToComplete(c, start);
    }
    while (deadline > windowTime(start, timeOfDay(c.shell))) {
        // When the modem's words that came with the carrier began (its
        // CONNECT): the call's time runs from then, not from the end of
        // the flush that read them.
        std::int64_t carrierSeenFrom = monotonicMicros(c.shell);
        if (modemWaiting(c) > 0) {
            std::string flushed = flushModemInput(c);
            if (c.shell.rules.carrierFromText) c.state.carrierSeen = carrierText.scan(flushed, c.state.carrierSeen);
            if (auto speed = connectSpeed(flushed, c.settings.connectResponse)) c.state.connectSpeed = *speed;
            if (auto cause = answers.scan(flushed); cause && c.state.modemAnswer.empty()) {
                c.state.modemAnswer = *cause;
                if (endsAtOnce) return unableToComplete(c, start);
            }
        }
        if (carrierPresent(c)) {
            c.state.carrierUp = c.state.reachedService = true;
            c.state.carrierUpMicros = carrierSeenFrom;
            return Next::ServiceDialogue;
        }
        if (key::isEsc(c.shell.lastKey)) return Next::StoppedByUser;
        c.shell.lastKey = s.pollKey();
        // Carrier detect can only be asked for, not waited on; a twentieth
        // of a second is soon enough for a line that rings for seconds. The
        // carrier read from the modem's messages comes with a byte, which
        // ends the wait by itself.
        c.shell.idleFor(c.shell.rules.carrierFromText ? microsUntil(deadline, windowTime(start, timeOfDay(c.shell)))
                                                        : waits::kCarrierPollMicros);
    }
    return unableToComplete(c, start);
}

}  // namespace synclok
