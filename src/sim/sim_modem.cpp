// The simulated Hayes modem: command interpreter, dialing, the call, and
// the paced line back to the program.
//
// The modem keeps no timers of its own: each pending happening (a dial's
// outcome, the service's start, a lost carrier, a vanishing device) is a
// moment computed from its state and the knobs, and runDue() handles them
// in time order at their own moments, however late it is called. That is
// what makes a run exact on fake time and the same on every replay.
#include "sim/sim_modem.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/runtime_error.h"

namespace synclok {
namespace {

struct ResultText {
    const char* words;
    const char* digit;
};

// Indexed by SimModem::Result: Ok, Connect, NoCarrier, Error, Busy,
// NoDialtone, NoAnswer, Delayed, Blacklisted. The connect words name the
// speed; see connectText(). DELAYED and BLACKLISTED have no common digit;
// these are one maker's.
constexpr ResultText kResults[] = {
    {"OK", "0"},          {"CONNECT", "1"},   {"NO CARRIER", "3"}, {"ERROR", "4"},        {"BUSY", "7"},
    {"NO DIALTONE", "6"}, {"NO ANSWER", "8"}, {"DELAYED", "88"},   {"BLACKLISTED", "89"},
};

// CONNECT at each speed, in words and as a digit.
struct ConnectText {
    int baud;
    const char* words;
    const char* digit;
};
constexpr ConnectText kConnects[] = {
    {300, "CONNECT", "1"},       {1200, "CONNECT 1200", "5"},  {2400, "CONNECT 2400", "10"},
    {4800, "CONNECT 4800", "11"}, {9600, "CONNECT 9600", "12"},
};

ResultText connectText(int baud, std::string& words) {
    for (const ConnectText& c : kConnects)
        if (c.baud == baud) return {c.words, c.digit};
    words = "CONNECT " + std::to_string(baud);
    return {words.c_str(), "1"};
}

// What ATI0 to ATI4 tell: a product code, a checksum, a memory test (no
// text: the OK says it), a version and what the modem can do.
constexpr const char* kInformation[] = {
    "SIM-9600",
    "000",
    "",
    "SIMULATED DIAL-UP MODEM, FIRMWARE VERSION 1.0",
    "300 TO 9600 BIT/S, TONE AND PULSE DIALING, NO COMPRESSION",
};

// Registers as the factory sets them: the escape character (S2), line end,
// line feed and backspace characters (S3 to S5), the waits for dial tone,
// carrier and a comma (S6 to S8), carrier detect and loss times (S9, S10)
// and the escape's guard time in fiftieths of a second (S12).
const std::map<int, int> kFactoryRegisters = {
    {0, 0}, {2, 43}, {3, 13}, {4, 10}, {5, 8}, {6, 2}, {7, 50}, {8, 2}, {9, 6}, {10, 14}, {12, 50},
};
constexpr int kEscapeRegister = 2;
constexpr int kAnswerWaitRegister = 7;
constexpr int kGuardRegister = 12;
constexpr std::int64_t kGuardUnitMicros = 20'000;

// The framing before any call: ten bits a character.
constexpr int kCommandModeBits = 10;

constexpr std::string_view kLineEnd = "\r\n";

// A Hayes command buffer is short; what is typed beyond it is lost.
constexpr std::size_t kCommandLimit = 255;
// Letters that take an optional number and only change settings we do not
// model (speaker, dialing speed, ...).
constexpr std::string_view kPlainSettings = "BCFLMNPTWY";
// The ampersand commands that take an optional number: &C, &D, &F and &V
// act, the flow control, DSR, and profile commands are accepted.
constexpr std::string_view kAmpersandLetters = "CDFKQSVW";

constexpr std::uint8_t kBackspace = 8;

char upper(char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch; }
bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

// One command of an AT line.
struct Step {
    char letter = 0;
    char sub = 0;  // the letter after '&'
    int number = 0;
    int value = 0;
    bool query = false;  // Sn?
    std::string text;    // the dial string
};

int readNumber(std::string_view text, std::size_t& pos) {
    int n = 0;
    while (pos < text.size() && isDigit(text[pos]) && n < 100000) n = n * 10 + (text[pos++] - '0');
    return n;
}

// The commands after "AT", or nothing when the line does not parse.
std::optional<std::vector<Step>> parseCommands(std::string_view text) {
    std::vector<Step> steps;
    std::size_t pos = 0;
    while (pos < text.size()) {
        char letter = upper(text[pos++]);
        if (letter == ' ') continue;
        Step step;
        step.letter = letter;
        if (letter == 'D') {
            step.text = std::string(text.substr(pos));
            steps.push_back(std::move(step));
            return steps;
        }
        if (letter == '&') {
            if (pos >= text.size() || kAmpersandLetters.find(upper(text[pos])) == std::string_view::npos)
                return std::nullopt;
            step.sub = upper(text[pos++]);
            step.number = readNumber(text, pos);
            steps.push_back(std::move(step));
            continue;
        }
        if (letter == 'S') {
            if (pos >= text.size() || !isDigit(text[pos])) return std::nullopt;
            step.number = readNumber(text, pos);
            if (pos < text.size() && text[pos] == '=') {
                ++pos;
                step.value = readNumber(text, pos);
            } else if (pos < text.size() && text[pos] == '?') {
                ++pos;
                step.query = true;
            } else {
                return std::nullopt;
            }
            steps.push_back(std::move(step));
            continue;
        }
        if (std::string_view("AEHIOQVXZ").find(letter) != std::string_view::npos) {
            step.number = readNumber(text, pos);
            if (std::string_view("EHOQV").find(letter) != std::string_view::npos && step.number > 1) return std::nullopt;
            steps.push_back(std::move(step));
            continue;
        }
        if (kPlainSettings.find(letter) == std::string_view::npos) return std::nullopt;
        readNumber(text, pos);
    }
    return steps;
}

// Where "AT" starts; whatever precedes it is line noise to a Hayes modem.
std::size_t findAttention(const std::string& text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (upper(text[i]) == 'A' && upper(text[i + 1]) == 'T') return i;
    return std::string::npos;
}

// The command line with backspaces applied.
std::string edited(const std::string& raw) {
    std::string out;
    for (char ch : raw) {
        if (ch == static_cast<char>(kBackspace)) {
            if (!out.empty()) out.pop_back();
        } else if (ch != '\n') {
            out += ch;
        }
    }
    return out;
}

}  // namespace

// --- The line back to the program ----------------------------------------

std::int64_t SimModem::Line::send(std::string_view bytes, std::int64_t earliest, std::optional<MarkAt> mark) {
    if (!mutator_) {
        queue(bytes, earliest, true, mark);
        return freeAt();
    }
    for (const ServiceSend& s : mutator_(ServiceSend{std::string(bytes), earliest, mark}))
        queue(s.bytes, s.earliest, true, s.mark);
    return freeAt();
}

void SimModem::Line::sendOwn(std::string_view bytes, std::int64_t earliest) { queue(bytes, earliest, false, std::nullopt); }

void SimModem::Line::queue(std::string_view bytes, std::int64_t earliest, bool fromService, std::optional<MarkAt> mark) {
    if (bytes.empty()) return;
    const std::int64_t c = char_;
    const std::int64_t n = static_cast<std::int64_t>(bytes.size());
    // The service sends one byte after another from its own transmitter;
    // the modem's own words start when they are said.
    std::int64_t start = earliest;
    if (fromService) {
        start = std::max(earliest, serviceFreeAt_);
        serviceFreeAt_ = start + n * c;
        if (muted_) return;
    }
    const std::int64_t delay = fromService && delay_ ? delay_() : 0;
    // Nothing overtakes what is already on its way to the port, and the
    // port takes one character at a time.
    std::int64_t first = start + c + delay;
    if (lastArrival_) first = std::max(first, *lastArrival_ + c);
    Chunk chunk{std::string(bytes), first, c, fromService, 0, std::nullopt, 0, 0};
    if (mark && mark->index < bytes.size()) {
        chunk.markIndex = mark->index;
        chunk.markSecond = mark->second;
        chunk.markSentAt = start + static_cast<std::int64_t>(mark->index) * c;
    }
    lastArrival_ = chunk.lastArrival();
    chunks_.push_back(std::move(chunk));
}

std::optional<std::int64_t> SimModem::Line::nextArrival() const {
    if (chunks_.empty()) return std::nullopt;
    const Chunk& c = chunks_.front();
    return c.firstArrival + static_cast<std::int64_t>(c.next) * c.spacing;
}

std::string SimModem::Line::takeArrived(std::int64_t now) {
    std::string out;
    while (!chunks_.empty()) {
        Chunk& c = chunks_.front();
        while (c.next < c.bytes.size() && c.firstArrival + static_cast<std::int64_t>(c.next) * c.spacing <= now) {
            if (c.markIndex == c.next && markObserver_)
                markObserver_(ArrivedMark{static_cast<std::uint8_t>(c.bytes[c.next]), c.markSecond, c.markSentAt,
                                          c.firstArrival + static_cast<std::int64_t>(c.next) * c.spacing});
            out += c.bytes[c.next++];
        }
        if (c.next < c.bytes.size()) break;
        chunks_.pop_front();
    }
    return out;
}

void SimModem::Line::cutService(std::int64_t at) {
    std::optional<std::int64_t> last;
    if (lastArrival_) last = std::min(*lastArrival_, at);
    for (auto it = chunks_.begin(); it != chunks_.end();) {
        if (it->fromService) {
            // A byte still on the wire when the line drops is lost too.
            const std::size_t keep = at < it->firstArrival
                ? 0
                : std::min(it->bytes.size(), static_cast<std::size_t>((at - it->firstArrival) / it->spacing) + 1);
            it->bytes.resize(keep);
            if (it->markIndex && *it->markIndex >= keep) it->markIndex.reset();
            if (keep <= it->next) {
                it = chunks_.erase(it);
                continue;
            }
        }
        last = last ? std::max(*last, it->lastArrival()) : it->lastArrival();
        ++it;
    }
    lastArrival_ = last;
    serviceFreeAt_ = std::min(serviceFreeAt_, at);
}

void SimModem::Line::clear(std::int64_t at) {
    chunks_.clear();
    if (lastArrival_) lastArrival_ = std::min(*lastArrival_, at);
    serviceFreeAt_ = std::min(serviceFreeAt_, at);
}

// --- The port ------------------------------------------------------------

SimModem::SimModem(const WorldTime& world)
    : world_(world), lastRun_(world.nowMicros()), registers_(kFactoryRegisters) {
    line_.delayBy([this] { return drawDelay(); });
}

SimModem::~SimModem() = default;

void SimModem::setServices(std::string timeNumber, std::string infoNumber) {
    registry_.setObservatoryNumbers(std::move(timeNumber), std::move(infoNumber));
}

void SimModem::open(const std::string& device, const LineParameters& params) {
    const std::int64_t t = now();
    runDue(t);
    if (gone_) {
        if (faults.deviceGoneAfter) throw PortCore::openFailure(device, ENOENT);
        gone_ = false;  // plugged in again
    }
    if (faults.openFails != 0) throw PortCore::openFailure(device, faults.openFails);
    params_ = params;
    setPortLine(params.baud, 1 + params.dataBits + (params.parity == 'N' ? 0 : 1) + params.stopBits);
    ++opens_;
    if (core_.isOpen() && !core_.broken()) {
        core_.rename(device);
        return;  // DTR never dropped: the call goes on
    }
    core_.open(device);
    openedAt_ = t;
    line_.takeArrived(t);  // what came while the port was closed is lost
}

void SimModem::setPortLine(int baud, std::optional<int> bitsPerCharacter) {
    speed_ = baud;
    portBits_ = bitsPerCharacter;
    updateCharTime();
}

void SimModem::updateCharTime() {
    int bits = kCommandModeBits;
    if (portBits_)
        bits = *portBits_;
    else if (reached_ && connected())
        bits = reached_->bitsPerCharacter;
    line_.setCharMicros(synclok::charMicros(speed_, bits));
}

void SimModem::close() {
    if (!core_.isOpen()) return;
    const std::int64_t t = now();
    runDue(t);
    core_.close();
    ++closes_;
    line_.takeArrived(t);
    typed_.clear();
    if (mode_ != Mode::Command) endCall(t, false);
}

std::size_t SimModem::waiting() {
    core_.requireOpen();
    runDue(now());
    return core_.waiting();
}

std::uint8_t SimModem::readByte() {
    core_.requireOpen();
    runDue(now());
    return core_.readByte();
}

void SimModem::write(std::string_view bytes) {
    core_.requireOpen();
    const std::int64_t t = now();
    runDue(t);
    core_.requireWorking();
    sent_.append(bytes);
    for (char ch : bytes) feed(static_cast<std::uint8_t>(ch), t);
}

bool SimModem::carrier() {
    if (!core_.isOpen()) return false;
    // Bytes that arrived by now are in the buffer before the carrier is
    // reported, as on a real line where the receive side never lags DCD.
    pump();
    core_.requireWorking();
    // DCD comes up with the connect message: as its first byte arrives, so
    // the program's carrier wait finds the message waiting and flushes it
    // before it sees the carrier.
    return connected() && now() >= connectedAt_ + line_.charMicros();
}

void SimModem::pump() {
    const std::int64_t t = now();
    runDue(t);
    deliver(t);
}

void SimModem::deliver(std::int64_t t) {
    // A closed or broken port takes nothing: the bytes are lost. The rest
    // are stamped as a tty stamps them, at the moment they are taken in.
    core_.receive(line_.takeArrived(t), worldByteTime(t));
    // Everything that had arrived by t is taken: what comes next came later.
    core_.sawQuiet(t);
}

std::optional<std::int64_t> SimModem::nextEvent() const {
    std::optional<std::int64_t> next = line_.nextArrival();
    if (auto internal = nextInternal()) next = next ? std::min(*next, internal->first) : internal->first;
    return next;
}

// --- Scheduled happenings ------------------------------------------------

// Candidates in order of precedence when two fall on the same moment: a
// vanished device or a dropped line wins over anything the call would do.
std::optional<std::pair<std::int64_t, SimModem::Event>> SimModem::nextInternal() const {
    std::optional<std::pair<std::int64_t, Event>> best;
    auto consider = [&](std::int64_t at, Event event) {
        if (!best || at < best->first) best = std::make_pair(at, event);
    };
    if (core_.isOpen() && !core_.broken() && faults.deviceGoneAfter) consider(openedAt_ + *faults.deviceGoneAfter, Event::DeviceGone);
    if (connected()) {
        if (faults.carrierLostAfter) consider(connectedAt_ + *faults.carrierLostAfter, Event::CarrierLoss);
        if (service_ && service_->hangUpAt()) consider(*service_->hangUpAt(), Event::ServiceHangUp);
        if (unansweredUntil_) consider(*unansweredUntil_, Event::Unanswered);
    }
    if (mode_ == Mode::Dialing) consider(outcomeAt_, Event::DialOutcome);
    if (mode_ == Mode::Online && escapeAt_) consider(*escapeAt_, Event::Escape);
    if (connected() && !uplink_.empty()) consider(uplink_.front().arrives, Event::Uplink);
    if (connected() && service_) {
        if (serviceStartAt_)
            consider(*serviceStartAt_, Event::ServiceStart);
        else if (auto at = service_->nextEvent())
            consider(*at, Event::ServiceRun);
    }
    return best;
}

void SimModem::runDue(std::int64_t t) {
    while (auto next = nextInternal()) {
        if (next->first > t) break;
        // A knob moved into the past takes effect now, never before what
        // has already happened.
        const std::int64_t at = std::max(next->first, lastRun_);
        lastRun_ = at;
        handle(next->second, at);
    }
    lastRun_ = std::max(lastRun_, t);
}

void SimModem::handle(Event event, std::int64_t at) {
    switch (event) {
    case Event::DeviceGone:
        // What arrived before the device went is still read, as from a
        // hung-up tty; nothing arrives after.
        deliver(at);
        core_.markBroken(EIO);
        gone_ = true;
        endCall(at, false);
        line_.clear(at);
        break;
    case Event::CarrierLoss:
    case Event::ServiceHangUp:
    case Event::Unanswered:
        endCall(at, true);
        break;
    case Event::DialOutcome:
        if (outcome_ == Outcome::Connect) {
            connect(at);
        } else {
            mode_ = Mode::Command;
            result(answer_, at);
        }
        break;
    case Event::Escape:
        // Back to commands with the call kept. What the service sends from
        // now on is not listened to; what had reached the port stays.
        deliver(at);
        line_.cutService(at);
        line_.mute(true);
        escapeAt_.reset();
        escapeCount_ = 0;
        mode_ = Mode::Escaped;
        result(Result::Ok, at);
        break;
    case Event::Uplink: {
        const UplinkByte byte = uplink_.front();
        uplink_.pop_front();
        // Before the service answers, nobody listens at the far end.
        if (service_ && !serviceStartAt_) service_->receive(byte.byte, at);
        break;
    }
    case Event::ServiceStart:
        serviceStartAt_.reset();
        service_->start(at);
        break;
    case Event::ServiceRun:
        service_->run(at);
        break;
    }
}

// --- The telephone line's delay --------------------------------------------

std::int64_t SimModem::drawDelay() {
    std::int64_t delay = faults.lineDelay;
    if (faults.jitter > 0) {
        if (!rng_) rng_ = faults.jitterSeed != 0 ? faults.jitterSeed : 1;
        // xorshift32: tiny, and the same sequence everywhere.
        std::uint32_t& x = *rng_;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const auto span = static_cast<std::uint64_t>(2 * faults.jitter + 1);
        delay += static_cast<std::int64_t>(x % span) - faults.jitter;
    }
    return std::max<std::int64_t>(delay, 0);
}

// --- Bytes from the program ----------------------------------------------

void SimModem::feed(std::uint8_t byte, std::int64_t at) {
    switch (mode_) {
    case Mode::Online:
        watchEscape(byte, at);
        uplink(byte, at);
        return;
    case Mode::Dialing:
        // As on a real modem, any key abandons the dial.
        mode_ = Mode::Command;
        result(Result::NoCarrier, at);
        return;
    case Mode::Command:
    case Mode::Escaped:
        if (!faults.silent) commandByte(byte, at);
        return;
    }
}

void SimModem::uplink(std::uint8_t byte, std::int64_t at) {
    // The program's bytes leave the port one character apart; a burst of
    // them shares one delay on the telephone line.
    const std::int64_t c = line_.charMicros();
    const bool burstGoesOn = uplinkStart_ && at <= *uplinkStart_ + c;
    const std::int64_t start = burstGoesOn ? *uplinkStart_ + c : at;
    if (!burstGoesOn) uplinkDelay_ = drawDelay();
    uplinkStart_ = start;
    const std::int64_t arrives = std::max(start + c + uplinkDelay_, uplink_.empty() ? 0 : uplinkArrives_ + c);
    uplinkArrives_ = arrives;
    uplink_.push_back(UplinkByte{byte, arrives});
}

// Three escape characters with a guard time of silence before and after,
// and less than it between them, leave the call for commands.
void SimModem::watchEscape(std::uint8_t byte, std::int64_t at) {
    const std::int64_t guard = reg(kGuardRegister) * kGuardUnitMicros;
    const bool quietBefore = at - lastDataAt_ >= guard;
    if (byte == reg(kEscapeRegister) && escapeCount_ > 0 && escapeCount_ < 3 && !quietBefore)
        ++escapeCount_;
    else
        escapeCount_ = byte == reg(kEscapeRegister) && quietBefore ? 1 : 0;
    escapeAt_.reset();
    if (escapeCount_ == 3) escapeAt_ = at + guard;
    lastDataAt_ = at;
}

void SimModem::commandByte(std::uint8_t byte, std::int64_t at) {
    // With noDialEcho the echo waits for the end of the line, when the
    // modem knows whether it is a dial it is going to ignore.
    if (echo_ && !faults.noEcho && !faults.noDialEcho)
        line_.sendOwn(std::string_view(reinterpret_cast<const char*>(&byte), 1), at);
    if (byte == '\r') {
        std::string raw = std::move(typed_);
        typed_.clear();
        execute(raw, at);
        return;
    }
    if (typed_.size() < kCommandLimit) typed_ += static_cast<char>(byte);
}

void SimModem::execute(const std::string& raw, std::int64_t at) {
    const std::string text = edited(raw);
    const std::size_t attention = findAttention(text);
    const auto steps = attention == std::string::npos ? std::nullopt
                                                      : parseCommands(std::string_view(text).substr(attention + 2));
    const bool dials = steps && std::any_of(steps->begin(), steps->end(), [](const Step& s) { return s.letter == 'D'; });
    if (faults.noDialEcho) {
        if (dials) return;
        if (echo_ && !faults.noEcho) line_.sendOwn(raw + "\r", at);
    }
    if (attention == std::string::npos) return;
    if (!steps) {
        result(Result::Error, at);
        return;
    }
    // Texts asked for on the line go out before its OK, and not at all if
    // a later command on it fails.
    std::vector<std::string> texts;
    auto sendTexts = [&] {
        for (const std::string& t : texts) information(t, at);
    };
    for (const Step& step : *steps) {
        switch (step.letter) {
        case 'D':
            if (connected()) {
                result(Result::Error, at);
                return;
            }
            sendTexts();
            dial(step.text, at);
            return;  // the dial's own result comes later
        case 'A':
            if (connected()) {
                result(Result::Error, at);
                return;
            }
            sendTexts();
            // Nobody is calling: the modem waits for a carrier and gives up.
            offHookWaiting(at + reg(kAnswerWaitRegister) * kMicros);
            return;
        case 'O':
            sendTexts();
            if (mode_ != Mode::Escaped) {
                result(Result::NoCarrier, at);
                return;
            }
            mode_ = Mode::Online;
            line_.mute(false);
            lastDataAt_ = at;
            result(Result::Connect, at);
            return;
        case 'H':
            if (step.number == 0 && connected()) endCall(at, false);
            break;
        case 'Z':
            // The stored profile is the factory's; a reset hangs up.
            if (connected()) endCall(at, false);
            resetSettings();
            break;
        case 'I':
            if (step.number >= static_cast<int>(std::size(kInformation))) {
                result(Result::Error, at);
                return;
            }
            if (*kInformation[step.number] != '\0') texts.emplace_back(kInformation[step.number]);
            break;
        case 'X':
            if (step.number > 4) {
                result(Result::Error, at);
                return;
            }
            resultLevel_ = step.number;
            break;
        case '&':
            if (step.sub == 'F') resetSettings();
            if (step.sub == 'V') texts.push_back(settingsListing());
            if ((step.sub == 'C' && step.number > 1) || (step.sub == 'D' && step.number > 3)) {
                result(Result::Error, at);
                return;
            }
            if (step.sub == 'C') carrierMode_ = step.number;
            if (step.sub == 'D') dtrMode_ = step.number;
            break;
        case 'E':
            echo_ = step.number == 1;
            break;
        case 'Q':
            quiet_ = step.number == 1;
            break;
        case 'V':
            verbose_ = step.number == 1;
            break;
        case 'S':
            if (step.query) {
                char value[16];
                std::snprintf(value, sizeof value, "%03d", reg(step.number) % 1000);
                texts.emplace_back(value);
            } else {
                registers_[step.number] = step.value;
            }
            break;
        default:
            break;
        }
    }
    sendTexts();
    result(Result::Ok, at);
}

// AT&V: the settings that matter, then every register that has a value.
std::string SimModem::settingsListing() const {
    char line[64];
    std::snprintf(line, sizeof line, "E%d Q%d V%d X%d &C%d &D%d", echo_ ? 1 : 0, quiet_ ? 1 : 0, verbose_ ? 1 : 0,
                  resultLevel_, carrierMode_, dtrMode_);
    std::string out = "ACTIVE PROFILE:";
    out += kLineEnd;
    out += line;
    out += kLineEnd;
    bool first = true;
    for (const auto& [number, value] : registers_) {
        std::snprintf(line, sizeof line, "%sS%02d:%03d", first ? "" : " ", number % 100, value % 1000);
        out += line;
        first = false;
    }
    return out;
}

// A text the program asked for, framed as the results are.
void SimModem::information(const std::string& text, std::int64_t at) {
    if (faults.silent) return;
    line_.sendOwn(verbose_ ? std::string(kLineEnd) + text + std::string(kLineEnd) : text + "\r", at);
}

SimModem::Result SimModem::answerResult(DialAnswer answer) {
    switch (answer) {
    case DialAnswer::Busy: return Result::Busy;
    case DialAnswer::NoAnswer: return Result::NoAnswer;
    case DialAnswer::NoDialtone: return Result::NoDialtone;
    case DialAnswer::Delayed: return Result::Delayed;
    case DialAnswer::Blacklisted: return Result::Blacklisted;
    case DialAnswer::Error: return Result::Error;
    case DialAnswer::NoCarrier: break;
    }
    return Result::NoCarrier;
}

void SimModem::dial(const std::string& dialString, std::int64_t at) {
    dialled_.clear();
    for (char ch : dialString)
        if (isDigit(ch)) dialled_ += ch;
    reached_ = registry_.reached(dialled_);

    mode_ = Mode::Dialing;
    outcome_ = Outcome::Answer;
    if (faults.busy) {
        answer_ = Result::Busy;
        outcomeAt_ = at + faults.ringDelay;
    } else if (faults.dialAnswer) {
        answer_ = answerResult(*faults.dialAnswer);
        // A modem refuses a dial it cannot make before it goes off hook.
        outcomeAt_ = answer_ == Result::Error ? at : at + faults.ringDelay;
    } else if (faults.neverConnects || !reached_) {
        answer_ = Result::NoCarrier;
        outcomeAt_ = at + faults.noAnswerDelay;
    } else {
        outcome_ = Outcome::Connect;
        outcomeAt_ = at + faults.ringDelay;
    }
}

void SimModem::offHookWaiting(std::int64_t until) {
    reached_ = nullptr;
    mode_ = Mode::Dialing;
    outcome_ = Outcome::Answer;
    answer_ = Result::NoCarrier;
    outcomeAt_ = until;
}

void SimModem::connect(std::int64_t at) {
    mode_ = Mode::Online;
    connectedAt_ = at;
    lastDataAt_ = at;
    escapeCount_ = 0;
    updateCharTime();
    const bool answers = reached_->answersAt(speed_);
    service_ = faults.endless != EndlessLine::None ? std::make_unique<EndlessService>(line_, faults.endless)
                                                   : reached_->make(line_, faults);
    // At a speed the far end does not answer, the modems never agree on a
    // carrier: the service is never heard and the modem gives up.
    if (answers)
        serviceStartAt_ = at + faults.serviceStartDelay;
    else
        unansweredUntil_ = at + kUnansweredMicros;
    result(Result::Connect, at);
}

void SimModem::endCall(std::int64_t at, bool report) {
    line_.cutService(at);
    line_.mute(false);
    service_.reset();
    serviceStartAt_.reset();
    unansweredUntil_.reset();
    escapeAt_.reset();
    escapeCount_ = 0;
    uplink_.clear();
    uplinkStart_.reset();
    mode_ = Mode::Command;
    typed_.clear();
    updateCharTime();
    if (report) result(Result::NoCarrier, at);
}

void SimModem::result(Result which, std::int64_t at) {
    if (faults.silent || quiet_) return;
    std::string connectWords;
    const ResultText text = which == Result::Connect ? connectText(speed_, connectWords) : kResults[static_cast<int>(which)];
    if (verbose_)
        line_.sendOwn(std::string(kLineEnd) + text.words + std::string(kLineEnd), at);
    else
        line_.sendOwn(std::string(text.digit) + "\r", at);
}

void SimModem::resetSettings() {
    echo_ = true;
    quiet_ = false;
    verbose_ = true;
    resultLevel_ = 4;
    carrierMode_ = 1;
    dtrMode_ = 2;
    registers_ = kFactoryRegisters;
}

int SimModem::reg(int number) const {
    const auto it = registers_.find(number);
    return it == registers_.end() ? 0 : it->second;
}

void setBuiltInLine(SimModem::Faults& faults, std::int64_t lineDelayMicros, std::int64_t jitterMicros) {
    faults.time.onTimeOffsetMicros = kRealServiceLagMicros;
    faults.lineDelay = lineDelayMicros;
    faults.jitter = jitterMicros;
    faults.ptb.assumedDelayMicros = lineDelayMicros;
}

}  // namespace synclok
