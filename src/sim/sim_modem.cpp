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

// Indexed by SimModem::Result: Ok, Connect, NoCarrier, Error, Busy.
constexpr ResultText kResults[] = {
    {"OK", "0"}, {"CONNECT 1200", "5"}, {"NO CARRIER", "3"}, {"ERROR", "4"}, {"BUSY", "7"},
};

constexpr std::string_view kLineEnd = "\r\n";

// A Hayes command buffer is short; what is typed beyond it is lost.
constexpr std::size_t kCommandLimit = 255;
// Service numbers are matched on the last digits of the dial string.
constexpr std::size_t kNumberDigits = 7;
// Letters that take an optional number and only change settings we do not
// model (speaker, dialing speed, result set, ...).
constexpr std::string_view kPlainSettings = "BCFHLMNPTWXY";

constexpr std::uint8_t kBackspace = 8;

char upper(char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch; }
bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

// One command of an AT line.
struct Step {
    char letter = 0;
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
            if (pos >= text.size() || upper(text[pos]) < 'A' || upper(text[pos]) > 'Z') return std::nullopt;
            ++pos;
            readNumber(text, pos);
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
        if (letter == 'E' || letter == 'Q' || letter == 'V' || letter == 'Z') {
            step.number = readNumber(text, pos);
            if (letter != 'Z' && step.number > 1) return std::nullopt;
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

std::int64_t SimModem::Line::send(std::string_view bytes, std::int64_t earliest) {
    queue(bytes, earliest, true);
    return freeAt_;
}

void SimModem::Line::sendOwn(std::string_view bytes, std::int64_t earliest) { queue(bytes, earliest, false); }

void SimModem::Line::queue(std::string_view bytes, std::int64_t earliest, bool fromService) {
    if (bytes.empty()) return;
    const std::int64_t start = std::max(earliest, freeAt_);
    const std::int64_t first = start + kCharMicros;
    if (!chunks_.empty()) {
        Chunk& last = chunks_.back();
        const std::int64_t lastArrival = last.firstArrival + static_cast<std::int64_t>(last.bytes.size() - 1) * kCharMicros;
        if (last.fromService == fromService && lastArrival == start) {
            last.bytes.append(bytes);
            freeAt_ = start + static_cast<std::int64_t>(bytes.size()) * kCharMicros;
            return;
        }
    }
    chunks_.push_back(Chunk{std::string(bytes), first, fromService});
    freeAt_ = start + static_cast<std::int64_t>(bytes.size()) * kCharMicros;
}

std::optional<std::int64_t> SimModem::Line::nextArrival() const {
    if (chunks_.empty()) return std::nullopt;
    const Chunk& c = chunks_.front();
    return c.firstArrival + static_cast<std::int64_t>(c.next) * kCharMicros;
}

std::string SimModem::Line::takeArrived(std::int64_t now) {
    std::string out;
    while (!chunks_.empty()) {
        Chunk& c = chunks_.front();
        while (c.next < c.bytes.size() && c.firstArrival + static_cast<std::int64_t>(c.next) * kCharMicros <= now)
            out += c.bytes[c.next++];
        if (c.next < c.bytes.size()) break;
        chunks_.pop_front();
    }
    return out;
}

void SimModem::Line::cutService(std::int64_t at) {
    std::int64_t free = std::min(freeAt_, at);
    for (auto it = chunks_.begin(); it != chunks_.end();) {
        if (it->fromService) {
            // A byte still on the wire when the line drops is lost too.
            const std::size_t keep = at < it->firstArrival
                ? 0
                : std::min(it->bytes.size(), static_cast<std::size_t>((at - it->firstArrival) / kCharMicros) + 1);
            it->bytes.resize(keep);
            if (keep <= it->next) {
                it = chunks_.erase(it);
                continue;
            }
        }
        free = std::max(free, it->firstArrival + static_cast<std::int64_t>(it->bytes.size() - 1) * kCharMicros);
        ++it;
    }
    freeAt_ = free;
}

void SimModem::Line::clear(std::int64_t at) {
    chunks_.clear();
    freeAt_ = std::min(freeAt_, at);
}

// --- The port ------------------------------------------------------------

SimModem::SimModem(const WorldTime& world) : world_(world), lastRun_(world.nowMicros()) {}

SimModem::~SimModem() = default;

void SimModem::setServices(std::string timeNumber, std::string infoNumber) {
    timeNumber_ = std::move(timeNumber);
    infoNumber_ = std::move(infoNumber);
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
    ++opens_;
    if (core_.isOpen() && !core_.broken()) {
        core_.rename(device);
        return;  // DTR never dropped: the call goes on
    }
    core_.open(device);
    openedAt_ = t;
    line_.takeArrived(t);  // what came while the port was closed is lost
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
    return mode_ == Mode::Online && now() >= connectedAt_ + kCharMicros;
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
    if (mode_ == Mode::Online) {
        if (faults.carrierLostAfter) consider(connectedAt_ + *faults.carrierLostAfter, Event::CarrierLoss);
        if (service_ && service_->hangUpAt()) consider(*service_->hangUpAt(), Event::ServiceHangUp);
    }
    if (mode_ == Mode::Dialing) consider(outcomeAt_, Event::DialOutcome);
    if (mode_ == Mode::Online && service_) {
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
        endCall(at, true);
        break;
    case Event::DialOutcome:
        if (outcome_ == Outcome::Connect) {
            connect(at);
        } else {
            mode_ = Mode::Command;
            result(outcome_ == Outcome::Busy ? Result::Busy : Result::NoCarrier, at);
        }
        break;
    case Event::ServiceStart:
        serviceStartAt_.reset();
        service_->start(at);
        break;
    case Event::ServiceRun:
        service_->run(at);
        break;
    }
}

// --- Bytes from the program ----------------------------------------------

void SimModem::feed(std::uint8_t byte, std::int64_t at) {
    switch (mode_) {
    case Mode::Online:
        // Before the service answers, nobody listens at the far end.
        if (service_ && !serviceStartAt_) service_->receive(byte, at);
        return;
    case Mode::Dialing:
        // As on a real modem, any key abandons the dial.
        mode_ = Mode::Command;
        result(Result::NoCarrier, at);
        return;
    case Mode::Command:
        if (!faults.silent) commandByte(byte, at);
        return;
    }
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
    for (const Step& step : *steps) {
        switch (step.letter) {
        case 'D':
            dial(step.text, at);
            return;  // the dial's own result comes later
        case 'Z':
            resetSettings();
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
                std::snprintf(value, sizeof value, "%03d", registers_[step.number] % 1000);
                line_.sendOwn(verbose_ ? std::string(kLineEnd) + value + std::string(kLineEnd) : std::string(value) + "\r", at);
            } else {
                registers_[step.number] = step.value;
            }
            break;
        default:
            break;
        }
    }
    result(Result::Ok, at);
}

void SimModem::dial(const std::string& dialString, std::int64_t at) {
    dialled_.clear();
    for (char ch : dialString)
        if (isDigit(ch)) dialled_ += ch;
    const std::string number = dialled_.size() > kNumberDigits ? dialled_.substr(dialled_.size() - kNumberDigits) : dialled_;
    reached_ = Reached::None;
    if (!number.empty() && number == timeNumber_) reached_ = Reached::Time;
    else if (!number.empty() && number == infoNumber_) reached_ = Reached::Info;

    mode_ = Mode::Dialing;
    if (faults.busy) {
        outcome_ = Outcome::Busy;
        outcomeAt_ = at + faults.ringDelay;
    } else if (faults.neverConnects || reached_ == Reached::None) {
        outcome_ = Outcome::NoCarrier;
        outcomeAt_ = at + faults.noAnswerDelay;
    } else {
        outcome_ = Outcome::Connect;
        outcomeAt_ = at + faults.ringDelay;
    }
}

void SimModem::connect(std::int64_t at) {
    mode_ = Mode::Online;
    connectedAt_ = at;
    serviceStartAt_ = at + faults.serviceStartDelay;
    if (reached_ == Reached::Time)
        service_ = std::make_unique<TimeService>(line_, faults.time);
    else
        service_ = std::make_unique<InfoService>(line_, faults.info);
    result(Result::Connect, at);
}

void SimModem::endCall(std::int64_t at, bool report) {
    line_.cutService(at);
    service_.reset();
    serviceStartAt_.reset();
    mode_ = Mode::Command;
    typed_.clear();
    if (report) result(Result::NoCarrier, at);
}

void SimModem::result(Result which, std::int64_t at) {
    if (faults.silent || quiet_) return;
    const ResultText& text = kResults[static_cast<int>(which)];
    if (verbose_)
        line_.sendOwn(std::string(kLineEnd) + text.words + std::string(kLineEnd), at);
    else
        line_.sendOwn(std::string(text.digit) + "\r", at);
}

void SimModem::resetSettings() {
    echo_ = true;
    quiet_ = false;
    verbose_ = true;
    registers_.clear();
}

}  // namespace synclok
