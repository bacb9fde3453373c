// Polling reads and writes on the modem channel.
#include "modem/line.h"

#include <algorithm>

#include "modem/call_service.h"
#include "modem/call_limits.h"
#include "modem/carrier_text.h"
#include "shell/timing.h"
#include "shell/waits.h"

namespace synclok {
namespace {

// The byte is the mark that ends a time line of the service, lineSoFar
// being what came before it.
bool endsTimeLine(const Service& service, const std::string& lineSoFar, int ch) {
    if (service.markCharacters.find(static_cast<char>(ch)) == std::string_view::npos) return false;
    std::string whole = lineSoFar;
    whole.push_back(static_cast<char>(ch));
    return service.recognisesTimeLine(whole);
}

bool escPressed(Line l) {
    return key::isEsc(l.shell.screen().pollKey());
}

// Whatever ends the read, the port is back to taking every byte as it
// comes: the next reader may need each one.
struct GatheringAllowed {
    SerialPort& port;
    ~GatheringAllowed() { port.allowGathering(0); }
};

}  // namespace

int bytesBeforeMoment(const Service& service, std::size_t timeLineLength, std::string_view soFar, LineBefore before) {
    // Before the call showed one, its time lines are at least as long as
    // the service's form has them.
    const auto length = static_cast<std::int64_t>(timeLineLength ? timeLineLength : service.shortestTimeLine);
    const auto held = static_cast<std::int64_t>(soFar.size());
    if (length == 0) return 0;
    // A mark alone on its line starts its burst after a silence: it is
    // taken as it comes, and so is the look before it.
    if (held == 0) {
        if (service.markPlace == MarkPlace::NextLine && before == LineBefore::TimeLine) return 0;
    } else if (service.markCharacters.find(soFar.front()) != std::string_view::npos) {
        return 0;
    }
    // The time line behind a mark alone on its line ends the mark's burst:
    // its last bytes, taken as they come, bound a mark read late, so only
    // the bytes before its CR may gather.
    if (service.markPlace == MarkPlace::NextLine && before == LineBefore::MarkLine)
        return static_cast<int>(std::max<std::int64_t>(0, length - held));
    const auto beforeMoment = [&](std::int64_t heldOfLine) {
        switch (service.markPlace) {
        case MarkPlace::NextLine: return length - heldOfLine + 2;  // the rest, its CR and LF
        case MarkPlace::EndOfLine: return length - 1 - heldOfLine;
        case MarkPlace::LineBoundary: return length - heldOfLine;
        }
        return std::int64_t{0};
    };
    // A line that cannot become a time line has no moment: the next one
    // is in a whole time line after this line's CR and LF, at the soonest.
    if (held > 0 && !service.mayBeginTimeLine(soFar)) return static_cast<int>(2 + beforeMoment(0));
    if (held >= length) return 0;
    return static_cast<int>(beforeMoment(held));
}

int bytesBeforeEchoEnds(std::string_view sent, std::string_view soFar) {
    if (soFar.empty() || soFar.size() > sent.size() || sent.substr(0, soFar.size()) != soFar) return 0;
    return static_cast<int>(sent.size() - soFar.size() + 1);  // the rest and its carriage return
}

std::size_t modemWaiting(Line l, int site) {
    std::size_t n = 0;
    l.shell.trap.step(site, [&] { n = l.channel.waiting(); });
    return n;
}

int modemTake(Line l, int site) {
    int b = -1;
    l.shell.trap.step(site, [&] { b = l.channel.take(); });
    return b;
}

void sendModemRaw(Line l, std::string_view text, int site) {
    l.shell.trap.step(site, [&] { l.channel.send(text); });
}

void sendModemLine(Line l, std::string_view text) {
    std::string line(text);
    line.push_back('\r');
    sendModemRaw(l, line);
}

ModemLine readModemLine(Line l, int length, const Service* echoMarksOf, const std::function<bool()>& carrierGone,
                        const std::function<int(std::string_view)>& spareBytes, const LineLimits& limits) {
    const GatheringAllowed backToEveryByte{l.channel.port()};
    std::string line;
    ByteTime first, last;
    const auto lost = [&] { return carrierGone && carrierGone(); };
    // Micros left before the read's deadline; none without one.
    const auto leftOfRead = [&]() -> std::optional<std::int64_t> {
        if (!limits.untilMicros) return std::nullopt;
        return *limits.untilMicros - monotonicMicros(l.shell);
    };
    bool echoed = false;
    for (;;) {
        if (lost()) return {{}, LineEnd::CarrierLost, {}, {}};
        std::int32_t start = timeoutBase(l.shell, length);
        std::int32_t deadline = start + length;
        while (modemWaiting(l) < 1) {
            if (escPressed(l)) return {{}, LineEnd::Esc, {}, {}};
            if (lost()) return {{}, LineEnd::CarrierLost, {}, {}};
            const std::optional<std::int64_t> left = leftOfRead();
            if (left && *left <= 0) return {line, LineEnd::CallOver, first, last, {}, echoed};
            double now = windowTime(start, timeOfDay(l.shell));
            if (now > deadline) return {line, LineEnd::Silence, first, last, {}, echoed};
            // Only a byte or a key can end this wait before its deadline,
            // and either ends the pass at once (a byte, unless the port
            // may let it gather with the next few).
            if (spareBytes) l.channel.port().allowGathering(spareBytes(line));
            l.shell.idleFor(left ? std::min(*left, microsUntil(deadline, now)) : microsUntil(deadline, now));
        }
        while (modemWaiting(l) >= 1) {
            // A flood is read to the deadline and no further.
            if (const std::optional<std::int64_t> left = leftOfRead(); left && *left <= 0)
                return {line, LineEnd::CallOver, first, last, {}, echoed};
            int ch = modemTake(l);
            if (ch < 0 || ch == '\n') continue;
            if (ch == '\r') {
                if (line.empty()) return {{}, LineEnd::CarriageReturn, {}, {}};
                line.push_back('\r');
                return {line, LineEnd::CarriageReturn, first, last, l.channel.lastByteTime(), echoed};
            }
            if (echoMarksOf && endsTimeLine(*echoMarksOf, line, ch)) {
                sendModemRaw(l, std::string(1, char(ch)));
                echoed = true;
            }
            last = l.channel.lastByteTime();
            if (line.empty()) first = last;
            if (line.size() < kMaxLineLength) line.push_back(static_cast<char>(ch));
            // Longer than any line of the service: damaged now, not when
            // (or whether) its carriage return comes.
            if (limits.longest && line.size() > *limits.longest) return {line, LineEnd::TooLong, first, last, {}, echoed};
        }
        // The buffer ran dry without a carriage return: the allowed silence
        // counts again from now.
    }
}

ModemLine readCallLine(Call c, int length, std::string_view echoOf) {
    const Service& service = callService(c.shell.rules);
    const bool fromText = c.shell.rules.carrierFromText;
    std::function<bool()> carrierGone;
    if (c.state.carrierUp && !fromText)
        carrierGone = [&] {
            bool carrier = true;
            c.shell.trap.step(kSiteLine, [&] { carrier = c.channel.carrier(); });
            return !carrier;
        };
    // Once the call has shown its time lines' length, the bytes between
    // the moments that matter may gather in the device.
    const auto spare = [&](std::string_view soFar) {
        if (const int echo = bytesBeforeEchoEnds(echoOf, soFar); echo > 0) return echo;
        return bytesBeforeMoment(service, c.state.timeLineLength, soFar, c.state.lastLine);
    };
    // A time-set call is bounded by its service: its lines' length and the
    // call's limit. The modem's answer to a command, by the waits table.
    const bool timeSetCall = c.state.timeSetMode && c.state.carrierUpMicros.has_value();
    LineLimits limits;
    if (timeSetCall) {
        limits.longest = service.longestLine;
        limits.untilMicros = *c.state.carrierUpMicros + service.callLimitSeconds * kMicros;
    } else if (!echoOf.empty()) {
        limits.untilMicros = monotonicMicros(c.shell) + waits::kCommandAnswerLimit * kMicros;
    }
    ModemLine line = readModemLine(c, length, service.echoesMark ? &service : nullptr, carrierGone, spare, limits);
    // The rest of a line that grew too long is the same damaged line; only
    // its start is shown, so a flood does not fill the screen (nor ring it).
    if (timeSetCall && c.state.restOfDamagedLine && (line.completed() || line.tooLong())) {
        c.state.restOfDamagedLine = !line.completed();
        line.ended = LineEnd::TooLong;
        line.text.clear();
        if (!c.state.restOfDamagedLine) line.text.push_back('\r');
    } else if (line.tooLong()) {
        c.state.restOfDamagedLine = true;
    }
    const bool timeLine = line.completed() && line.text.size() > 1 && service.recognisesTimeLine(line.text);
    if (timeLine) c.state.timeLineLength = line.text.size() - 1;
    // A line that ended without its CR may yet be a time line's start;
    // a damaged one cannot.
    if (line.tooLong()) c.state.lastLine = LineBefore::Other;
    else if (timeLine || !line.completed()) c.state.lastLine = LineBefore::TimeLine;
    else c.state.lastLine = service.isMarkLine(line.text) ? LineBefore::MarkLine : LineBefore::Other;
    if (line.markEchoed) ++c.state.marksEchoed;
    if (line.escaped()) c.state.giveUp();
    if (c.state.carrierUp && fromText && reportsNoCarrier(line.text, c.settings.noCarrierResponse))
        line = {{}, LineEnd::CarrierLost, {}, {}};
    if (line.carrierLost()) c.state.carrierUp = false;
    // The service hung up at its limit, as it says it will: the call is
    // over as if the program had ended it then.
    if (line.carrierLost() && timeSetCall &&
        monotonicMicros(c.shell) >= *limits.untilMicros - kCallLimitSlackSeconds * kMicros)
        line.ended = LineEnd::CallOver;
    return line;
}

void printReceived(Call c, std::string_view text, bool withLineEnd) {
    c.shell.screen().print(c.state.receivedBells.ringable(text, monotonicMicros(c.shell)), withLineEnd);
}

std::string flushModemInput(Line l) {
    std::int32_t start = timeoutBase(l.shell, waits::kFlushWindow);
    std::int32_t deadline = start + waits::kFlushWindow;
    for (;;) {
        if (modemWaiting(l) >= 1) {
            // Nothing of what comes now is looked at before the wait is
            // over: it may gather in the device for all of it.
            l.channel.port().allowGathering(static_cast<int>(kReceiveBufferSize));
            timedWait(l.shell, waits::kFlushSettle, false, 0);
            l.channel.port().allowGathering(0);
            std::string discarded;
            while (modemWaiting(l) >= 1) {
                int ch = modemTake(l);
                if (ch >= 0 && discarded.size() < kReceiveBufferSize) discarded.push_back(static_cast<char>(ch));
            }
            return discarded;
        }
        const double now = windowTime(start, timeOfDay(l.shell));
        if (now > deadline) return {};
        if (escPressed(l)) return {};
        l.shell.idleFor(microsUntil(deadline, now));
    }
}

}  // namespace synclok
