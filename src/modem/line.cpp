// Polling reads and writes on the modem channel.
#include "modem/line.h"

#include <algorithm>

#include "shell/program.h"
#include "shell/timing.h"

namespace synclok {
namespace {

// When the byte just taken was read off the device.
ByteMoment takenAt(Program& p) { return ByteMoment{monotonicMicros(p)}; }

bool escPressed(Program& p) {
    std::string k = p.screen().pollKey();
    return k.size() == 1 && k[0] == key::kEsc;
}

}  // namespace

std::size_t modemWaiting(Program& p, int site) {
    std::size_t n = 0;
    p.trap.step(site, [&] { n = p.modem.waiting(); });
    return n;
}

int modemTake(Program& p, int site) {
    int b = -1;
    p.trap.step(site, [&] { b = p.modem.take(); });
    return b;
}

void sendModemRaw(Program& p, std::string_view text, int site) {
    p.trap.step(site, [&] { p.modem.send(text); });
}

void sendModemLine(Program& p, std::string_view text) {
    std::string line(text);
    line.push_back('\r');
    sendModemRaw(p, line);
}

ModemLine readModemLine(Program& p, int length) {
    std::string line;
    ByteMoment first, last;
    for (;;) {
        std::int32_t start = timeoutBase(p, length);
        std::int32_t deadline = start + length;
        while (modemWaiting(p) < 1) {
            if (escPressed(p)) return {{}, LineEnd::Esc, {}, {}};
            double now = windowTime(start, timeOfDay(p));
            if (now > deadline) return {line, LineEnd::Silence, first, last};
            // Only a byte or a key can end this wait before its deadline,
            // and either ends the pass at once.
            p.idleFor(std::min<std::int64_t>(static_cast<std::int64_t>((deadline - now) * 1e6) + 1000, kMicros));
        }
        while (modemWaiting(p) >= 1) {
            int ch = modemTake(p);
            if (ch < 0 || ch == '\n') continue;
            if (ch == '\r') {
                if (line.empty()) return {{}, LineEnd::CarriageReturn, {}, {}};
                line.push_back('\r');
                return {line, LineEnd::CarriageReturn, first, last};
            }
            // Stamped as taken: the byte was read off the device no later.
            last = takenAt(p);
            if (line.empty()) first = last;
            if (line.size() < kMaxLineLength) line.push_back(static_cast<char>(ch));
        }
        // The buffer ran dry without a carriage return: the allowed silence
        // counts again from now.
    }
}

ModemLine readCallLine(Program& p, int length) {
    ModemLine line = readModemLine(p, length);
    if (line.escaped()) p.state.call.giveUp();
    return line;
}

std::string flushModemInput(Program& p) {
    std::int32_t start = timeoutBase(p, 15);
    std::int32_t deadline = start + 15;
    for (;;) {
        if (modemWaiting(p) >= 1) {
            timedWait(p, 2, false, 0);
            std::string discarded;
            while (modemWaiting(p) >= 1) {
                int ch = modemTake(p);
                if (ch >= 0 && discarded.size() < kReceiveBufferSize) discarded.push_back(static_cast<char>(ch));
            }
            return discarded;
        }
        if (windowTime(start, timeOfDay(p)) > deadline) return {};
        if (escPressed(p)) return {};
        p.idle();
    }
}

}  // namespace synclok
