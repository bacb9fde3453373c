// Polling reads and writes on the modem channel.
#include "modem/line.h"

#include <algorithm>

#include "modem/call_service.h"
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

}  // namespace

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

ModemLine readModemLine(Line l, int length, const Service* echoMarksOf, const std::function<bool()>& carrierGone) {
    std::string line;
    ByteTime first, last;
    const auto lost = [&] { return carrierGone && carrierGone(); };
    bool echoed = false;
    for (;;) {
        if (lost()) return {{}, LineEnd::CarrierLost, {}, {}};
        std::int32_t start = timeoutBase(l.shell, length);
        std::int32_t deadline = start + length;
        while (modemWaiting(l) < 1) {
            if (escPressed(l)) return {{}, LineEnd::Esc, {}, {}};
            if (lost()) return {{}, LineEnd::CarrierLost, {}, {}};
            double now = windowTime(start, timeOfDay(l.shell));
            if (now > deadline) return {line, LineEnd::Silence, first, last, {}, echoed};
            // Only a byte or a key can end this wait before its deadline,
            // and either ends the pass at once.
            l.shell.idleFor(microsUntil(deadline, now));
        }
        while (modemWaiting(l) >= 1) {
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
        }
        // The buffer ran dry without a carriage return: the allowed silence
        // counts again from now.
    }
}

ModemLine readCallLine(Call c, int length) {
    const Service& service = callService(c.shell.options);
    const bool fromText = c.shell.options.carrierFromText;
    std::function<bool()> carrierGone;
    if (c.state.carrierUp && !fromText)
        carrierGone = [&] {
            bool carrier = true;
            c.shell.trap.step(kSiteLine, [&] { carrier = c.channel.carrier(); });
            return !carrier;
        };
    ModemLine line = readModemLine(c, length, service.echoesMark ? &service : nullptr, carrierGone);
    if (line.markEchoed) ++c.state.marksEchoed;
    if (line.escaped()) c.state.giveUp();
    if (c.state.carrierUp && fromText && reportsNoCarrier(line.text, c.settings.noCarrierResponse))
        line = {{}, LineEnd::CarrierLost, {}, {}};
    if (line.carrierLost()) c.state.carrierUp = false;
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
            timedWait(l.shell, waits::kFlushSettle, false, 0);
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
