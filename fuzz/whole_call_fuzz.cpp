// Fuzzes whole unattended calls on the simulated world (fake time, the
// simulated modem and services, the program's own activities from the
// command line on) against the truth the world knows: where each true
// second of the service began, leap seconds included.
//
// The input picks a service, a run (A, --samples, --query, a SOCK feed, an
// SHM feed), a moment, a line, and a list of mutations of what the service
// sends and when: bytes changed, blanked, inserted, deleted; lines dropped,
// naming other seconds, delayed, dripped; marks lost, early, late; floods;
// leap seconds announced or not; PTB zones; NO CARRIER text, carrier loss,
// a vanished device; and stalls of the reading process. The layout is in
// fuzz/corpus/whole_call_fuzz/README.
//
// The invariant:
//   - a clock set is within the bound of the truth at the moment of the
//     set, a --query that succeeds measured the offset within it, and every
//     sample a feed took is within it at its own moment;
//   - the run ends by its deadline in fake time;
//   - nothing else is asked: failures of every kind are fine.
// The bound is 1 ms, plus the line's jitter (twice it for NIST, whose
// delay is measured over the jittering line), around the truth or around
// what the mutations did to the marks' own moments, which no receiver can
// see: a mark that really came d late makes a result from it d slow (taken
// for its own second) or d slow and a second off (taken for the one beside
// it), and a median of M marks can be off by the ceil(M/2)-th largest of
// those. The Naval Observatory's burst broken up while the reader was held
// across the break counts as a mark at the moment the first byte after the
// hold puts it (Mutator::hiddenPauses). PTB's mark is the end of the CR
// after the line's 78 characters: a lost LF leaves it where it was, and a CR
// put in ahead of the line's own moves it early (the same bytes as the line
// sent early, noise behind it).
// A well-formed line that names another second is a lie no receiver can
// tell from the truth when enough lines tell it: a result k seconds off is
// allowed only when at least a majority of the marks asked for lied by k.
//
// SYNCLOK_FUZZ_VERBOSE=1 prints each case decoded and its result (2: and
// each line as it is sent);
// SYNCLOK_FUZZ_DEADLINE_S replaces the deadline (seconds of fake time), which
// is otherwise the bound the program states for a whole unattended run.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/options.h"
#include "flow/run.h"
#include "modem/call_limits.h"
#include "service/service.h"
#include "platform/clock_peers.h"
#include "sim/nist_service.h"
#include "sim/ptb_service.h"
#include "sim/sim_loop.h"
#include "sim/sim_modem.h"
#include "sim/sim_service.h"
#include "support/held_port.h"
#include "support/sim_world.h"

using namespace synclok;

namespace {


constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kBaseBoundMicros = 1'000;

// --- The case ------------------------------------------------------------

enum class Service { Usno, Nist, Ptb };
enum class Mode { Single, Samples, Query, Sock, Shm };
enum class Leap { None, Insert, Delete, Announced };
enum class LeapStrip { None, AllLines, LeapLine };

const char* serviceName(Service s) { return s == Service::Usno ? "usno" : s == Service::Nist ? "nist" : "ptb"; }
const char* modeName(Mode m) {
    switch (m) {
    case Mode::Single: return "A";
    case Mode::Samples: return "A";
    case Mode::Query: return "--query";
    case Mode::Sock: return "--chrony-sock";
    case Mode::Shm: return "--shm";
    }
    return "?";
}

enum class Kind {
    Change,     // byte at column x becomes y (of another kind than it was)
    Blank,      // byte at column x becomes a blank
    Insert,     // byte y (never a digit) inserted before column x
    Delete,     // byte at column x deleted
    DropLine,   // the time line is lost (NIST, PTB: with its mark)
    DropMark,   // the mark is lost (the Naval Observatory's "*" line, x odd its '*' only; NIST's OTM);
                // PTB's LF, its CR keeping the mark
    Rename,     // the line names a second (x % 7 - 3, not 0) further on
    Swap,       // the line names the next second, the one after it this one
    Delay,      // the line leaves (x*256+y)*40 us late (the Naval Observatory's mark stays)
    MarkShift,  // the mark leaves int16(x*256+y)*20 us late (early when negative)
    Zone,       // PTB: the zone fields changed (variant x % 5)
    Literal,    // a text of the table inserted before column y
    Drip,       // the send's bytes one each (x+1)*20 ms; y odd: without CR and LF
    Flood,      // (x+1)*256 bytes y (no digit, no line end) before the line, once
    Stall,      // the reader held (y+1)*4 ms from x*4 ms into second `first`; every: each `every` seconds
    kCount
};
const char* kindName(Kind k) {
    static const char* names[] = {"change", "blank",  "insert",  "delete", "drop-line", "drop-mark", "rename", "swap",
                                  "delay",  "mark-shift", "zone", "literal", "drip",   "flood",     "stall"};
    return names[static_cast<int>(k)];
}

// Texts a noisy line or a hanging-up modem puts into the stream.
const char* const kLiterals[] = {"\r\nNO CARRIER\r\n", "NO CARRIER", "\x1a", "\r\nCONNECT 1200\r\n", "\r\n",
                                 "\r\nRING\r\n",      "+++",        "\r\nERROR\r\n"};
constexpr int kLiteralCount = sizeof kLiterals / sizeof kLiterals[0];

struct Op {
    Kind kind = Kind::Change;
    int first = 0;  // the first line (time-code send) it touches, from 0
    int every = 0;  // 0: that line only; n: every n-th line from it
    int x = 0, y = 0;
    bool touches(int line) const {
        if (line < first) return false;
        if (every == 0) return line == first;
        return (line - first) % every == 0;
    }
};

struct Case {
    Service service = Service::Usno;
    Mode mode = Mode::Single;
    int samples = 0;  // 0: not given
    bool noScreen = false;
    bool countdown = false;
    int dateIndex = 0;
    int secondsBefore = 0;
    std::int64_t lineDelay = 0;
    std::int64_t jitter = 0;
    std::uint32_t jitterSeed = 1;
    Leap leap = Leap::None;
    LeapStrip strip = LeapStrip::None;
    double clockOffset = 0;  // the computer clock, seconds fast
    std::int64_t carrierLostAfter = 0;  // 0: never
    std::int64_t deviceGoneAfter = 0;   // 0: never
    std::vector<Op> ops;
};

constexpr std::size_t kHeader = 10;
constexpr std::size_t kOpBytes = 4;
constexpr std::size_t kMaxOps = 24;

const double kClockOffsets[] = {-2.3, 0.25, -0.25, 3.7, -3599.9, 0.0004, 86400.5, -0.0123};
const std::int64_t kLineDelays[] = {0, 10'000, 40'000, 120'000};
const std::int64_t kJitters[] = {0, 500, 2'000, 8'000};

Case decode(const std::uint8_t* data, std::size_t size) {
    std::uint8_t h[kHeader] = {};
    std::copy(data, data + std::min(size, kHeader), h);
    Case c;
    c.service = static_cast<Service>((h[0] & 3) % 3);
    const int mode = (h[0] >> 2) & 7;
    c.mode = mode <= 4 ? static_cast<Mode>(mode) : Mode::Single;
    c.noScreen = h[0] & 0x20;
    c.countdown = h[0] & 0x40;
    c.samples = h[1] % 16;
    if (c.mode == Mode::Single) c.samples = 0;
    if (c.mode == Mode::Samples && c.samples == 0) c.samples = 5;
    c.dateIndex = h[2] & 3;
    c.secondsBefore = h[3];
    c.lineDelay = kLineDelays[h[4] & 3];
    c.jitter = kJitters[(h[4] >> 2) & 3];
    c.leap = static_cast<Leap>((h[4] >> 4) & 3);
    c.strip = static_cast<LeapStrip>(((h[4] >> 6) & 3) % 3);
    c.clockOffset = kClockOffsets[h[5] & 7];
    c.carrierLostAfter = h[6] * 500'000LL;
    c.deviceGoneAfter = h[7] * 500'000LL;
    c.jitterSeed = 1u + h[8];
    for (std::size_t i = kHeader; i + kOpBytes <= size && c.ops.size() < kMaxOps; i += kOpBytes) {
        Op op;
        op.kind = static_cast<Kind>(data[i] % static_cast<int>(Kind::kCount));
        op.first = data[i + 1] & 0x3F;
        op.every = data[i + 1] >> 6;
        op.x = data[i + 2];
        op.y = data[i + 3];
        c.ops.push_back(op);
    }
    return c;
}

// The moments a case starts before: an ordinary afternoon, a month's end
// (where a leap second falls), and two more of the service's own (local
// midnight and a year's end; PTB's winter and the spring change).
std::int64_t eventMicros(Service s, int index) {
    using testing::utcMicros;
    switch (s) {
    case Service::Usno: {
        const std::int64_t e[] = {utcMicros(1991, 6, 15, 15, 30, 30), utcMicros(1991, 7, 1, 0, 0, 0),
                                  utcMicros(1991, 6, 16, 4, 0, 0), utcMicros(1992, 1, 1, 0, 0, 0)};
        return e[index];
    }
    case Service::Nist: {
        const std::int64_t e[] = {utcMicros(2024, 6, 28, 15, 30, 30), utcMicros(2024, 7, 1, 0, 0, 0),
                                  utcMicros(2024, 6, 29, 4, 0, 0), utcMicros(2025, 1, 1, 0, 0, 0)};
        return e[index];
    }
    case Service::Ptb: {
        const std::int64_t e[] = {utcMicros(2027, 7, 7, 12, 0, 30), utcMicros(2027, 7, 1, 0, 0, 0),
                                  utcMicros(2027, 1, 15, 12, 0, 30), utcMicros(2027, 3, 28, 1, 0, 0)};
        return e[index];
    }
    }
    return 0;
}

std::string describe(const Case& c) {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "service %s, run %s%s%s%s, start %d s before event %d, computer clock %+.4f s, line delay %" PRId64
                  " us jitter %" PRId64 " us (seed %u), leap %s%s, carrier lost %.1f s, device gone %.1f s",
                  serviceName(c.service), modeName(c.mode),
                  c.samples ? (" --samples=" + std::to_string(c.samples)).c_str() : "", c.noScreen ? " --no-screen" : "",
                  c.countdown ? " (countdown)" : "", c.secondsBefore, c.dateIndex, c.clockOffset, c.lineDelay, c.jitter,
                  c.jitterSeed,
                  c.leap == Leap::None ? "none" : c.leap == Leap::Insert ? "inserted" : c.leap == Leap::Delete ? "deleted" : "announced only",
                  c.strip == LeapStrip::None ? "" : c.strip == LeapStrip::AllLines ? " (announcement stripped)" : " (flag 0 on 23:59:60)",
                  c.carrierLostAfter / 1e6, c.deviceGoneAfter / 1e6);
    std::string out = buf;
    out += "; mutations:";
    if (c.ops.empty()) out += " none";
    for (const Op& op : c.ops) {
        char o[96];
        std::snprintf(o, sizeof o, " %s@%d%s(%d,%d)", kindName(op.kind), op.first,
                      op.every ? ("/" + std::to_string(op.every)).c_str() : "", op.x, op.y);
        out += o;
    }
    return out;
}

// --- The truth -------------------------------------------------------------

// A leap second in the service's clock. Inserted: world second [at, at+1)
// is 23:59:60 and true UTC runs a second behind world time after it.
// Deleted: from at-1 on, true UTC runs a second ahead.
struct Truth {
    std::optional<std::int64_t> leapAtSecond;
    int direction = 0;

    std::int64_t edgeMicros() const { return (direction > 0 ? *leapAtSecond : *leapAtSecond - 1) * kSecond; }
    // True UTC minus world time at world time w, each value it may be
    // taken for within `margin` of a leap.
    std::vector<std::int64_t> shiftsAt(std::int64_t w, std::int64_t margin) const {
        if (!leapAtSecond) return {0};
        const std::int64_t after = -direction * kSecond;
        const std::int64_t edge = edgeMicros();
        const std::int64_t end = direction > 0 ? edge + kSecond : edge;
        if (w < edge - margin) return {0};
        if (w >= end + margin) return {after};
        return {0, after};
    }
    // The Unix second a clock second of the service names.
    std::int64_t nameOf(std::int64_t second) const {
        if (!leapAtSecond) return second;
        if (direction > 0) return second <= *leapAtSecond ? second : second - 1;
        return second < *leapAtSecond - 1 ? second : second + 1;
    }
    bool nearLeap(std::int64_t second) const {
        return leapAtSecond && second >= *leapAtSecond - 3 && second <= *leapAtSecond + 3;
    }
};

std::int64_t nextMonthStart(std::int64_t micros) {
    using namespace std::chrono;
    const sys_days day{floor<days>(sys_seconds{seconds{micros / kSecond}})};
    const year_month_day ymd{day};
    const sys_days next{(ymd.year() / ymd.month() / 1) + months{1}};
    return next.time_since_epoch().count() * 86400LL;
}

// A mark as it reached the program, against where the true second put it.
struct MarkSeen {
    std::int64_t nominalArrival = 0;
    std::int64_t arrivedAt = 0;
    // Other moments a receiver may take it at, late positive from
    // nominalArrival (see Mutator::hiddenPauses).
    std::vector<std::int64_t> hidden;
    // How far the mark itself came off its moment, late positive.
    std::int64_t displacement() const { return arrivedAt - nominalArrival; }
};

// --- The mutations, as the service's sends pass to the line -------------

// SYNCLOK_FUZZ_VERBOSE=2: each send as it leaves, too.
bool verboseLines() {
    static const bool on = [] {
        const char* v = std::getenv("SYNCLOK_FUZZ_VERBOSE");
        return v && std::atoi(v) >= 2;
    }();
    return on;
}

bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }
bool isLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }
int kindOf(char ch) {
    if (isDigit(ch)) return 0;
    if (ch == ' ') return 1;
    if (isLetter(ch)) return 2;
    if (static_cast<unsigned char>(ch) < 32 || static_cast<unsigned char>(ch) >= 127) return 3;
    return 4;
}
// A byte that is not a well-formed replacement of `was`: line noise that
// made a digit into another digit (or a letter into another letter) would
// be a lie no receiver can see, so a change always changes the kind.
char changedByte(char was, int value) {
    char v = static_cast<char>(value);
    if (kindOf(v) != kindOf(was)) return v;
    // One byte of each kind, in kindOf's order, so that the one picked is
    // never of the kind it replaces.
    static const char fallback[] = {'7', ' ', 'Q', '\x7f', '?'};
    return fallback[(kindOf(was) + 1 + value % 4) % 5] == was ? '?' : fallback[(kindOf(was) + 1 + value % 4) % 5];
}
char nonDigit(int value) {
    const char v = static_cast<char>(value);
    return isDigit(v) ? static_cast<char>('A' + (value % 26)) : v;
}

void addToField(std::string& s, std::size_t at, int delta, int modulus) {
    if (at + 2 > s.size() || !isDigit(s[at]) || !isDigit(s[at + 1])) return;
    const int v = ((s[at] - '0') * 10 + (s[at + 1] - '0') + delta % modulus + modulus) % modulus;
    s[at] = static_cast<char>('0' + v / 10);
    s[at + 1] = static_cast<char>('0' + v % 10);
}

class Mutator {
public:
    Mutator(const Case& c, Truth& truth, const SimModem& modem, std::int64_t start)
        : c_(c), truth_(truth), modem_(modem), start_(start) {}

    std::vector<ServiceSend> operator()(ServiceSend s) {
        if (!s.mark) {
            sent({s});
            return {std::move(s)};
        }
        const int line = line_++;
        const std::int64_t ch = modem_.charMicros();
        const std::int64_t second = s.mark->second;
        if (line == 0) leapOnlyIfRunningAcrossIt(second);
        const std::int64_t nominalSent = s.earliest + static_cast<std::int64_t>(s.mark->index) * ch;
        // PTB's mark is the moment between the CR and the LF: the CR's stop
        // bit, which is watched, since a set at the boundary may hang up
        // before the LF is in.
        const std::int64_t watched = c_.service == Service::Ptb ? 1 : 0;
        nominal_[second] = nominalSent + (1 - watched) * ch + c_.lineDelay;
        // NIST's '#' says the line's delay was measured (from the mark's
        // start bit to the echo's stop bit): the mark's stop bit is due on
        // the second, whatever the service made of the echoes it got.
        if (c_.service == Service::Nist && s.bytes.size() > 49 && s.bytes[49] == '#') nominal_[second] = second * kSecond;

        // The Naval Observatory's mark is a line of its own ahead of the
        // time line; the others' is a byte of their line.
        const bool usno = c_.service == Service::Usno;
        std::string markPart, body = s.bytes;
        // The byte whose stop bit is the mark: PTB's CR, the others' mark
        // itself.
        std::optional<std::size_t> mark = s.mark->index - static_cast<std::size_t>(watched);
        if (usno && body.size() >= 3) {
            markPart = body.substr(0, 3);
            body.erase(0, 3);
            mark.reset();
        }
        bool markLost = false;  // the Naval Observatory's '*'
        std::int64_t bodyDelay = 0, markDelay = 0;
        std::optional<std::int64_t> drip;
        bool dripStrip = false;
        int lie = 0;  // the seconds the line's fields now name wrongly (each rename rewrites them)

        stripLeap(body);
        bool otherwise = false;  // touched by a mutation other than a rename
        // Bytes put in less bytes taken out ahead of the end of the time
        // fields (see rename), and where that end now is.
        int headShift = 0;
        const auto aheadOfFields = [&](std::size_t at) {
            return static_cast<std::int64_t>(at) < static_cast<std::int64_t>(fieldsWidth()) + headShift;
        };
        for (const Op& op : c_.ops) {
            if (op.kind == Kind::Stall || !op.touches(line)) continue;
            if (op.kind != Kind::Rename && op.kind != Kind::Swap) otherwise = true;
            const std::size_t col = static_cast<std::size_t>(op.x);
            switch (op.kind) {
            case Kind::Change:
                if (col < body.size()) body[col] = changedByte(body[col], op.y);
                break;
            case Kind::Blank:
                if (col < body.size()) body[col] = ' ';
                break;
            case Kind::Insert:
                if (aheadOfFields(std::min(col, body.size()))) ++headShift;
                insert(body, mark, std::min(col, body.size()), std::string(1, nonDigit(op.y)));
                break;
            case Kind::Delete:
                if (col < body.size()) {
                    if (aheadOfFields(col)) --headShift;
                    if (mark && col == *mark) mark.reset();
                    else if (mark && col < *mark) --*mark;
                    body.erase(col, 1);
                }
                break;
            case Kind::DropLine:
                body.clear();
                mark.reset();
                break;
            case Kind::DropMark:
                if (usno) {
                    // The whole on-time line, or (x odd) its '*' alone.
                    markPart = op.x % 2 && !markPart.empty() ? markPart.substr(1) : std::string();
                    markLost = true;
                } else if (c_.service == Service::Ptb) {
                    // The LF goes; the CR before it still ends the line at
                    // its moment, and the CR's end is what marks the second
                    // (the program does not wait for the LF), so the mark
                    // is not lost.
                    if (mark && *mark + 1 < body.size() && body[*mark + 1] == '\n') body.erase(*mark + 1, 1);
                } else if (mark && *mark < body.size()) {
                    body.erase(*mark, 1);
                    mark.reset();
                }
                break;
            case Kind::Rename: {
                const int k = op.x % 7 - 3;
                if (k != 0 && rename(body, mark, headShift, second, k)) {
                    lie = k;
                    headShift = 0;
                }
                break;
            }
            case Kind::Swap:
                if (rename(body, mark, headShift, second, 1)) {
                    lie = 1;
                    headShift = 0;
                }
                swapNext_ = line + 1;
                break;
            case Kind::Delay:
                (usno ? bodyDelay : markDelay) += (op.x * 256 + op.y) * 40LL;
                break;
            case Kind::MarkShift:
                markDelay += static_cast<std::int16_t>(op.x * 256 + op.y) * 20LL;
                break;
            case Kind::Zone:
                if (c_.service == Service::Ptb) zone(body, op.x % 5);
                break;
            case Kind::Literal: {
                const std::size_t at = std::min(static_cast<std::size_t>(op.y), body.size());
                const std::string text = kLiterals[op.x % kLiteralCount];
                if (aheadOfFields(at)) headShift += static_cast<int>(text.size());
                insert(body, mark, at, text);
                break;
            }
            case Kind::Drip:
                drip = (op.x + 1) * 20'000LL;
                dripStrip = op.y & 1;
                break;
            case Kind::Flood:
                if (line == op.first) {
                    headShift += (op.x + 1) * 256;
                    insert(body, mark, 0, std::string((op.x + 1) * 256, floodByte(op.y)));
                }
                break;
            default:
                break;
            }
        }
        if (swapNext_ == line) {
            if (rename(body, mark, headShift, second, -1)) lie = -1;
            swapNext_ = -1;
        }
        lineLies_.push_back({lie, otherwise});

        std::vector<ServiceSend> out;
        if (usno) {
            const std::int64_t bodyAt = s.earliest + static_cast<std::int64_t>(markPart.size()) * ch + bodyDelay;
            const std::int64_t markAt = s.earliest + markDelay;
            std::optional<MarkAt> m;
            if (!markLost) m = MarkAt{0, second};
            if (!drip && markDelay == 0 && bodyDelay == 0 && !markPart.empty()) {
                out.push_back({markPart + body, markAt, m});
            } else {
                if (!markPart.empty()) out.push_back({markPart, markAt, m});
                if (!body.empty()) out.push_back({body, bodyAt, std::nullopt});
                std::stable_sort(out.begin(), out.end(),
                                 [](const ServiceSend& a, const ServiceSend& b) { return a.earliest < b.earliest; });
            }
        } else if (!body.empty()) {
            // Bytes put in or taken out before the mark leave earlier or
            // later, so the mark itself keeps its moment.
            const std::int64_t at =
                (mark ? nominalSent - static_cast<std::int64_t>(*mark + watched) * ch : s.earliest) + markDelay;
            // PTB's mark is a CR's end: a CR changed into another byte ends
            // no line, and marks nothing. A CR put in ahead of the line's
            // own, right after its 78 characters, ends the line there: that
            // is the mark a receiver sees, early by the bytes between them,
            // and no receiver can tell it from the line sent that much
            // early with the rest as noise behind it.
            if (mark && c_.service == Service::Ptb) {
                if (const std::optional<std::size_t> early = earlierPtbLineEnd(body, *mark)) mark = early;
                else if (*mark >= body.size() || body[*mark] != '\r') mark.reset();
            }
            std::optional<MarkAt> m;
            if (mark) m = MarkAt{*mark, second};
            out.push_back({body, at, m});
        }
        if (drip) out = dripped(out, *drip, dripStrip);
        const std::vector<std::int64_t> arrivals = sent(out);
        if (usno && !markLost) hiddenPauses(second, out, arrivals);
        if (verboseLines()) {
            for (const ServiceSend& o : out) {
                std::string shown;
                for (char b : o.bytes) shown += b == '\r' ? "<CR>" : b == '\n' ? "<LF>" : std::string(1, b);
                const LineLie& l = lineLies_.back();
                std::fprintf(stderr, "  line %d (second %" PRId64 ", lie %d%s) at %" PRId64 " us%s: %s\n", line, second,
                             l.lie, l.touched ? "~" : "", o.earliest, o.mark ? " marked" : "", shown.c_str());
            }
        }
        return out;
    }

    // The other moments the Naval Observatory's mark of `second` may be
    // taken at, late positive from its nominal arrival.
    std::vector<std::int64_t> hidden(std::int64_t second) const {
        auto it = hidden_.find(second);
        return it == hidden_.end() ? std::vector<std::int64_t>{} : it->second;
    }

    std::int64_t nominalArrival(std::int64_t second) const {
        auto it = nominal_.find(second);
        return it == nominal_.end() ? 0 : it->second;
    }
    bool knows(std::int64_t second) const { return nominal_.count(second) != 0; }
    // The whole seconds k that a majority of `asked` marks in a row could
    // have named wrongly alike. A line untouched but for its lie is read,
    // and takes one of the run's places. A line touched by any other
    // mutation may have been lost as damage, or read: a liar by k among
    // them may be one of the k voices, and any other of them may be gone
    // without taking a place, since nothing a receiver sees tells it
    // whether a damaged line was a liar.
    std::vector<int> majorityLies(int asked) const {
        std::map<int, int> best;
        const int places = std::max(asked, 1);
        for (const LineLie& l : lineLies_) {
            if (l.lie == 0 || best.count(l.lie)) continue;
            const int k = l.lie;
            for (std::size_t i = 0; i < lineLies_.size(); ++i) {
                int taken = 0, voices = 0;
                for (std::size_t j = i; j < lineLies_.size() && taken < places; ++j) {
                    const LineLie& m = lineLies_[j];
                    if (m.touched && m.lie != k) continue;
                    ++taken;
                    if (m.lie == k) ++voices;
                }
                best[k] = std::max(best[k], voices);
            }
        }
        std::vector<int> out;
        for (const auto& [k, n] : best)
            if (n >= asked / 2 + 1) out.push_back(k);
        return out;
    }
    int lines() const { return line_; }
    // Each line's lie as majorityLies counts it: "." honest, "?" honest
    // but touched otherwise, else the seconds it names wrongly ("~" after
    // it: touched otherwise too).
    std::string liesText() const {
        std::string out;
        for (const LineLie& l : lineLies_)
            out += l.lie == 0 ? (l.touched ? " ?" : " .") : " " + std::to_string(l.lie) + (l.touched ? "~" : "");
        return out;
    }

private:
    // A service makes its leap second only when it is already talking
    // before it: the Naval Observatory's line that names 23:59:60 goes
    // with the mark a second before it, NIST's with its own mark, and PTB
    // announces for the month its first line is in.
    void leapOnlyIfRunningAcrossIt(std::int64_t firstSecond) {
        if (!truth_.leapAtSecond) return;
        const std::int64_t at = *truth_.leapAtSecond;
        const bool across = c_.service == Service::Usno   ? firstSecond <= at - 1
                            : c_.service == Service::Nist ? firstSecond <= at
                                                          : firstSecond < at;
        if (!across) truth_.leapAtSecond.reset();
    }

    // The line sends the service's bytes one after another: each send
    // starts when it may and the one before it is out. The arrival of each
    // byte of `sends` at the port (the jitter aside, which the bound allows).
    std::vector<std::int64_t> sent(const std::vector<ServiceSend>& sends) {
        const std::int64_t ch = modem_.charMicros();
        std::vector<std::int64_t> arrivals;
        for (const ServiceSend& s : sends) {
            const std::int64_t at = std::max(s.earliest, freeAt_);
            for (std::size_t i = 0; i < s.bytes.size(); ++i)
                arrivals.push_back(at + static_cast<std::int64_t>(i + 1) * ch + c_.lineDelay);
            freeAt_ = at + static_cast<std::int64_t>(s.bytes.size()) * ch;
        }
        return arrivals;
    }

    // When the reading process is held at t, the end of the hold (merged
    // with the holds it runs into, a few at most: a hold as long as its
    // period never ends); t itself when it is not held.
    std::int64_t heldUntil(std::int64_t t) const {
        bool moved = true;
        for (int steps = 0; moved && steps < 64; ++steps) {
            moved = false;
            for (const Op& op : c_.ops) {
                if (op.kind != Kind::Stall) continue;
                const std::int64_t from = start_ + op.first * kSecond + op.x * 4'000LL;
                const std::int64_t length = (op.y + 1) * 4'000LL, period = op.every * kSecond;
                if (t < from) continue;
                const std::int64_t into = period ? (t - from) % period : t - from;
                if (into < length) {
                    t += length - into;
                    moved = true;
                }
            }
        }
        return t;
    }

    // A mark whose burst the mutations broke up (dripped, or its "*" line
    // and its time line sent apart) while the reading process was held
    // across the break: the bytes before the break are read in one lump
    // with the mark, and the byte after it comes in as if sent back to
    // back with them. Nothing a receiver reads tells that burst from one
    // sent whole and read late, which the program rightly puts back by the
    // bytes behind its mark: so its mark may be taken where that byte puts
    // it. Only a break inside a hold counts; one the reads can see is the
    // program's to notice.
    void hiddenPauses(std::int64_t second, const std::vector<ServiceSend>& out,
                      const std::vector<std::int64_t>& arrivals) {
        const std::int64_t ch = modem_.charMicros();
        std::size_t mark = arrivals.size(), at = 0;
        for (const ServiceSend& s : out) {
            if (s.mark) mark = at + s.mark->index;
            at += s.bytes.size();
        }
        if (mark >= arrivals.size()) return;
        const std::int64_t markIn = arrivals[mark];
        const std::int64_t holdEnd = heldUntil(markIn);
        if (holdEnd == markIn) return;
        std::vector<std::int64_t>& h = hidden_[second];
        for (std::size_t j = mark + 1; j < arrivals.size(); ++j) {
            // The byte after the lump: not in when the hold ended, the ones
            // before it all in by then.
            if (arrivals[j - 1] > holdEnd) break;
            if (arrivals[j] <= holdEnd) continue;
            const std::int64_t apparent = arrivals[j] - static_cast<std::int64_t>(j - mark) * ch;
            if (std::llabs(apparent - markIn) > c_.jitter) h.push_back(apparent - nominal_[second]);
            break;
        }
    }

    // The first CR before `own` that ends a whole line of PTB's code (its
    // 78 characters since the last CR or LF).
    static std::optional<std::size_t> earlierPtbLineEnd(const std::string& body, std::size_t own) {
        constexpr std::size_t kCodeLength = 78;
        std::size_t start = 0;
        for (std::size_t i = 0; i < std::min(own, body.size()); ++i) {
            if (body[i] != '\r' && body[i] != '\n') continue;
            if (body[i] == '\r' && i - start == kCodeLength) return i;
            start = i + 1;
        }
        return std::nullopt;
    }

    static char floodByte(int v) {
        const char b = static_cast<char>(v);
        return isDigit(b) || b == '\r' || b == '\n' ? 'X' : b;
    }
    static void insert(std::string& body, std::optional<std::size_t>& mark, std::size_t at, const std::string& text) {
        body.insert(at, text);
        if (mark && at <= *mark) *mark += text.size();
    }

    // The time fields of the line as they would read k seconds on: the
    // service's own form, made by its own writer.
    // headShift: the bytes put in (less those taken out) ahead of the end
    // of those fields so far. They are written over with the fields, so
    // that the rest of the line stays in its columns: a byte put in ahead
    // of the fields and kept would shift the rest, and a digit moved into
    // the delay field (PTB's 050 read as 005) is a well-formed lie about
    // the line's delay that noise never writes.
    bool rename(std::string& body, std::optional<std::size_t>& mark, int headShift, std::int64_t second,
                int k) const {
        const std::int64_t own = c_.service == Service::Usno ? second + 1 : second;
        if (truth_.nearLeap(own) || truth_.nearLeap(own + k)) return false;
        const std::int64_t names = truth_.nameOf(own) + k;
        std::string fields;
        switch (c_.service) {
        case Service::Usno: fields = timeLineFor(names); break;
        case Service::Nist: fields = nistLineFor(names, NistFields{}); break;
        case Service::Ptb: fields = ptbLineFor(PtbSecond{names, false}, PtbFields{}); break;
        }
        const std::size_t width = fieldsWidth();
        const std::int64_t span = static_cast<std::int64_t>(width) + headShift;
        if (span < 0 || body.size() < static_cast<std::size_t>(span)) return false;
        body.replace(0, static_cast<std::size_t>(span), fields.substr(0, width));
        if (mark && *mark >= static_cast<std::size_t>(span)) *mark = *mark + width - static_cast<std::size_t>(span);
        return true;
    }
    // The columns a rename writes: the time fields of the line.
    std::size_t fieldsWidth() const {
        switch (c_.service) {
        case Service::Usno: return timeLineFor(0).size();
        case Service::Nist: return 23;  // "JJJJJ YR-MO-DA HH:MM:SS"
        case Service::Ptb: return 56;   // local and UTC time, MJD and DUT1; not the leap fields
        }
        return 0;
    }

    // PTB's zone: the other legal name with the UTC hour moved to match;
    // an unknown name with the UTC minutes 15 on; the UTC hour moved; the
    // local hour moved; the repeated hour's letter out of its hour.
    static void zone(std::string& body, int variant) {
        constexpr std::size_t kLocalHour = 11, kHourMark = 13, kZone = 20, kUtcHour = 45, kUtcMinute = 47;
        if (body.size() < kUtcMinute + 2) return;
        const bool summer = body.compare(kZone, 4, "MESZ") == 0;
        switch (variant) {
        case 0:
            body.replace(kZone, 5, summer ? "MEZ  " : "MESZ ");
            addToField(body, kUtcHour, summer ? 1 : -1, 24);
            break;
        case 1:
            body.replace(kZone, 5, "OEZ  ");
            addToField(body, kUtcMinute, 15, 60);
            break;
        case 2:
            addToField(body, kUtcHour, 1, 24);
            break;
        case 3:
            addToField(body, kLocalHour, -1, 24);
            break;
        default:
            if (body[kHourMark] == ':') body[kHourMark] = 'A';
            break;
        }
    }

    void stripLeap(std::string& body) const {
        if (c_.strip == LeapStrip::None) return;
        if (c_.service == Service::Nist && body.size() > 27) {
            const bool leapLine = body.compare(21, 2, "60") == 0;
            if (c_.strip == LeapStrip::AllLines || leapLine) body[27] = '0';
        }
        if (c_.service == Service::Ptb && body.size() > 58 && c_.strip == LeapStrip::AllLines) body.replace(56, 3, "000");
    }

    static std::vector<ServiceSend> dripped(const std::vector<ServiceSend>& sends, std::int64_t gap, bool strip) {
        std::vector<ServiceSend> out;
        for (const ServiceSend& s : sends) {
            std::int64_t at = s.earliest;
            for (std::size_t i = 0; i < s.bytes.size(); ++i) {
                const char b = s.bytes[i];
                const bool isMark = s.mark && s.mark->index == i;
                if (strip && (b == '\r' || b == '\n')) continue;
                std::optional<MarkAt> m;
                if (isMark) m = MarkAt{0, s.mark->second};
                out.push_back({std::string(1, b), at, m});
                at += gap;
            }
        }
        return out;
    }

    const Case& c_;
    Truth& truth_;
    const SimModem& modem_;
    std::int64_t start_;
    std::int64_t freeAt_ = 0;  // when the service's last byte so far is out
    std::map<std::int64_t, std::vector<std::int64_t>> hidden_;
    int line_ = 0;
    int swapNext_ = -1;
    std::map<std::int64_t, std::int64_t> nominal_;  // a true second: where its mark would have arrived
    struct LineLie {
        int lie = 0;           // the seconds the line names wrongly
        bool touched = false;  // by a mutation other than a rename
    };
    std::vector<LineLie> lineLies_;
};

// --- The feeds ---------------------------------------------------------------

// A feed that keeps what it takes and when, with the single slot of an SHM
// segment or the socket's none.
class TimedFeed final : public ReferenceFeed {
public:
    TimedFeed(const FakeTime& time, bool shm) : time_(time), shm_(shm) {}
    std::string name() const override { return shm_ ? "SHM unit 0" : "chronyd at /run/test.sock"; }
    std::int64_t leastSpacingMicros() const override { return shm_ ? kSecond : 0; }
    std::vector<ReferenceSample> samples;
    std::vector<std::int64_t> takenAt;

protected:
    void deliver(const ReferenceSample& s) override {
        samples.push_back(s);
        takenAt.push_back(time_.nowMicros());
    }

private:
    const FakeTime& time_;
    bool shm_;
};

// --- One run ---------------------------------------------------------------

bool verbose() {
    static const bool on = [] {
        const char* v = std::getenv("SYNCLOK_FUZZ_VERBOSE");
        return v && *v && *v != '0';
    }();
    return on;
}

// How long the run may take in fake time, from its start to its end: the
// bound the program states for a whole unattended run of this service, one
// try, with the marks its command line asks for (the manual's figure).
double deadlineSeconds(const Options& o) {
    const char* v = std::getenv("SYNCLOK_FUZZ_DEADLINE_S");
    if (v && *v) return std::atof(v);
    const synclok::Service* service = findService(o.service.empty() ? "usno" : o.service);
    return unattendedRunBoundSeconds(service ? *service : defaultService(), 1, o.marksPerCall());
}

std::vector<std::string> arguments(const Case& c) {
    std::vector<std::string> a = {std::string("--service=") + serviceName(c.service)};
    if (c.samples) a.push_back("--samples=" + std::to_string(c.samples));
    if (c.noScreen) a.push_back("--no-screen");
    char delay[40];
    std::snprintf(delay, sizeof delay, "--line-delay=%.6f", static_cast<double>(c.lineDelay) / 1e6);
    a.push_back(delay);
    switch (c.mode) {
    case Mode::Query: a.push_back("--query"); break;
    case Mode::Sock: a.push_back("--chrony-sock=/run/test.sock"); break;
    case Mode::Shm: a.push_back("--shm=0"); break;
    default: a.push_back("A"); break;
    }
    return a;
}

[[noreturn]] void broken(const Case& c, const std::string& what, const std::string& result) {
    std::fprintf(stderr, "whole_call_fuzz: invariant broken: %s\n  case: %s\n  result: %s\n", what.c_str(),
                 describe(c).c_str(), result.c_str());
    std::abort();
}

// The ceil(m/2)-th largest of the displacements (0 when fewer).
std::int64_t medianBound(std::vector<std::int64_t> d, int m) {
    std::sort(d.rbegin(), d.rend());
    const std::size_t k = static_cast<std::size_t>(std::max(1, (m + 1) / 2));
    return d.size() >= k ? d[k - 1] : 0;
}

void runCase(const Case& c) {
    const std::int64_t start = eventMicros(c.service, c.dateIndex) - c.secondsBefore * kSecond;
    testing::SimWorld w(start, c.clockOffset);
    Settings settings;
    if (c.countdown) settings.countdownDelay = -1;
    w.writeScriptFile(settings);

    Options parsed = parseCommandLine(arguments(c));
    if (!parsed.error.empty()) {
        if (verbose()) std::fprintf(stderr, "case: %s\nusage refused: %s\n", describe(c).c_str(), parsed.error.c_str());
        return;
    }
    w.options = parsed;

    // The line and the services as the real ones are: the Naval
    // Observatory's lag, which the program adds, and the delay it is told.
    SimModem::Faults& f = w.modem.faults;
    f.time.onTimeOffsetMicros = kRealServiceLagMicros;
    f.lineDelay = c.lineDelay;
    f.jitter = c.jitter;
    f.jitterSeed = c.jitterSeed;
    if (c.carrierLostAfter) f.carrierLostAfter = c.carrierLostAfter;
    if (c.deviceGoneAfter) f.deviceGoneAfter = c.deviceGoneAfter;

    Truth truth;
    const std::int64_t monthEnd = nextMonthStart(start);
    switch (c.leap) {
    case Leap::Insert:
        if (c.service == Service::Usno) f.time.leapSecondAtMonthEnd = true;
        if (c.service == Service::Nist) f.nist.leapWarning = 1;
        if (c.service == Service::Ptb) f.ptb.leapSecond = 1;
        truth = {monthEnd, 1};
        break;
    case Leap::Delete:
        if (c.service == Service::Ptb) {
            f.ptb.leapSecond = -1;
            truth = {monthEnd, -1};
        }
        if (c.service == Service::Nist) f.nist.leapWarning = 2;  // announced; the service never leaves it out
        break;
    case Leap::Announced:
        if (c.service == Service::Nist) f.nist.leapWarning = 2;
        break;
    case Leap::None:
        break;
    }

    Mutator mutator(c, truth, w.modem, start);
    w.modem.mutateServiceSends([&mutator](ServiceSend s) { return mutator(std::move(s)); });
    std::vector<MarkSeen> seen;
    w.modem.onMark([&](const ArrivedMark& m) {
        if (!mutator.knows(m.second)) return;
        seen.push_back({mutator.nominalArrival(m.second), m.arrivedAt, mutator.hidden(m.second)});
    });

    // The reading process's stalls.
    testing::HeldPort port(w.modem, w.time);
    for (const Op& op : c.ops)
        if (op.kind == Kind::Stall)
            port.hold(start + op.first * kSecond + op.x * 4'000LL, (op.y + 1) * 4'000LL, op.every * kSecond);
    SimLoop loop(w.time, w.screen, port, w.keys);
    const double deadline = deadlineSeconds(w.options);
    loop.setLimitSeconds(std::max(deadline + 60, 120.0));

    TimedFeed feed(w.time, c.mode == Mode::Shm);
    if (c.mode == Mode::Sock || c.mode == Mode::Shm) w.peers.feeds = {&feed};

    Program& p = w.build({.port = &port, .loop = &loop});
    int status = -1;
    bool pastLimit = false;
    try {
        status = synclok::run(p);
    } catch (const SimTimeLimit&) {
        pastLimit = true;
    }
    const std::int64_t elapsed = w.time.nowMicros() - start;
    const RunResult& r = p.shell.ending.result;
    const std::string line = p.shell.ending.resultLine();
    const std::int64_t jitterBound = c.jitter * (c.service == Service::Nist ? 2 : 1);
    const std::int64_t base = kBaseBoundMicros + jitterBound;

    char summary[640];
    std::snprintf(summary, sizeof summary,
                  "exit %d after %.3f s of fake time, %d lines sent, %zu marks in, %d clock sets, offset now %+" PRId64
                  " us, %zu samples fed; \"%s\"",
                  status, elapsed / 1e6, mutator.lines(), seen.size(), w.utc.sets(), w.utc.offsetMicros(),
                  feed.samples.size(), line.c_str());

    // Each mark's excuses: what taking it for its own second, or for the
    // one either side of it, makes of a mark that came off its moment.
    std::vector<std::int64_t> displacement;  // the largest of them, for medians
    std::vector<std::vector<std::int64_t>> excuses;
    for (const MarkSeen& m : seen) {
        std::vector<std::int64_t> ds = m.hidden;
        if (std::llabs(m.displacement()) > c.jitter) ds.push_back(m.displacement());
        std::vector<std::int64_t> x;
        std::int64_t largest = 0;
        // A mark late by d makes the clock, and every offset, d slow.
        for (std::int64_t d : ds) {
            x.insert(x.end(), {-d, -d - kSecond, -d + kSecond});
            largest = std::max(largest, std::max<std::int64_t>(std::llabs(d), kSecond - std::llabs(d)));
        }
        excuses.push_back(x);
        displacement.push_back(largest);
    }
    // The marks asked for, and the lies a majority of them could tell.
    const int asked = w.options.rules().marksPerCall;
    std::vector<std::int64_t> lieShifts = {0};
    for (int k : mutator.majorityLies(asked)) lieShifts.push_back(k * kSecond);

    // Within bound of one of the truths the moment allows: returns the
    // error from the nearest, in micros.
    const auto nearest = [&](std::int64_t measured, const std::vector<std::int64_t>& truths,
                             const std::vector<std::int64_t>& excused = {0}) {
        std::int64_t best = INT64_MAX;
        for (std::int64_t t : truths)
            for (std::int64_t k : lieShifts)
                for (std::int64_t x : excused)
                    if (std::llabs(measured - (t + k + x)) < std::llabs(best)) best = measured - (t + k + x);
        return best;
    };
    // A result from one mark may be any one mark's excuse; a median's only
    // bounded by them.
    const auto excusedBy = [&](const std::vector<std::size_t>& marks) {
        std::vector<std::int64_t> x = {0};
        for (std::size_t i : marks) x.insert(x.end(), excuses[i].begin(), excuses[i].end());
        return x;
    };

    if (verbose()) {
        std::fprintf(stderr, "case: %s\n  args:", describe(c).c_str());
        for (const std::string& a : arguments(c)) std::fprintf(stderr, " %s", a.c_str());
        std::fprintf(stderr, "\n  start %" PRId64 " us (UTC), leap %s\n  result: %s\n", start,
                     truth.leapAtSecond ? std::to_string(truth.edgeMicros() / kSecond).c_str() : "none", summary);
        std::fprintf(stderr, "  marks off their moment (us, late positive):");
        for (const MarkSeen& m : seen) {
            std::fprintf(stderr, " %" PRId64, m.displacement());
            for (std::int64_t h : m.hidden) std::fprintf(stderr, " (or %+" PRId64 " behind a hold)", h);
        }
        std::fprintf(stderr, "\n");
        std::fprintf(stderr, "  lines' lies (s):%s\n", mutator.liesText().c_str());
    }

    if (pastLimit || elapsed > static_cast<std::int64_t>(deadline * 1e6)) {
        char what[160];
        std::snprintf(what, sizeof what, "the run went on past its deadline of %.0f s (%s)", deadline,
                      pastLimit ? "still running a minute after it" : "ended late");
        broken(c, what, summary);
    }

    const bool measuresOnly = c.mode == Mode::Query || c.mode == Mode::Sock || c.mode == Mode::Shm;
    if (w.utc.sets() > 0) {
        if (measuresOnly) broken(c, std::string(modeName(c.mode)) + " set the clock", summary);
        std::vector<std::int64_t> before;
        std::vector<std::size_t> beforeMarks;
        for (std::size_t i = 0; i < seen.size(); ++i)
            if (seen[i].arrivedAt <= w.utc.lastSetAtWorld()) {
                before.push_back(displacement[i]);
                beforeMarks.push_back(i);
            }
        const int used = r.marksUsed.value_or(1);
        const std::int64_t bound = base + (used > 1 ? medianBound(before, used) : 0);
        const std::int64_t err = nearest(w.utc.offsetMicros(), truth.shiftsAt(w.utc.lastSetAtWorld(), bound + 10'000),
                                         used > 1 ? std::vector<std::int64_t>{0} : excusedBy(beforeMarks));
        if (std::llabs(err) > bound) {
            char what[200];
            std::snprintf(what, sizeof what, "clock set %+" PRId64 " us from the truth (bound %" PRId64 " us), exit %d",
                          err, bound, status);
            broken(c, what, summary);
        }
    }
    if (status == 0) {
        const RunOutcome want = c.mode == Mode::Query ? RunOutcome::Measured
                                : measuresOnly         ? RunOutcome::Fed
                                                       : RunOutcome::Set;
        if (r.outcome != want) broken(c, "exit 0 without the run's result", summary);
        if (want == RunOutcome::Set && w.utc.sets() == 0) broken(c, "exit 0 from a set that set nothing", summary);
        if (want == RunOutcome::Measured) {
            if (!r.offsetSeconds) broken(c, "a query's exit 0 without an offset", summary);
            const int used = r.marksUsed.value_or(1);
            const std::int64_t bound = base + (used > 1 ? medianBound(displacement, used) : 0);
            std::vector<std::int64_t> truths;
            for (std::int64_t s : truth.shiftsAt(start + elapsed / 2, elapsed))
                truths.push_back(s - static_cast<std::int64_t>(std::llround(c.clockOffset * 1e6)));
            std::vector<std::size_t> all(seen.size());
            for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
            const std::int64_t err = nearest(std::llround(*r.offsetSeconds * 1e6), truths,
                                             used > 1 ? std::vector<std::int64_t>{0} : excusedBy(all));
            if (std::llabs(err) > bound) {
                char what[200];
                std::snprintf(what, sizeof what, "--query measured %+" PRId64 " us from the truth (bound %" PRId64 " us)",
                              err, bound);
                broken(c, what, summary);
            }
        }
    }
    // Every sample a daemon took, whatever the run's end: the computer
    // clock was never set, so its reading maps straight to world time.
    const std::int64_t offsetMicros = std::llround(c.clockOffset * 1e6);
    for (std::size_t i = 0; i < feed.samples.size(); ++i) {
        const ReferenceSample& s = feed.samples[i];
        const std::int64_t at = s.systemMicros - offsetMicros;
        // A sample is one mark's: any mark that came within two seconds of
        // its moment. The Naval Observatory's sample is made only once the
        // time line behind its mark is in, which a dripped or held-up line
        // can put as far back as the call lasts: its mark may have come
        // that long before.
        const std::int64_t reachBack =
            c.service == Service::Usno
                ? static_cast<std::int64_t>(synclok::usnoService().callLimitSeconds) * kSecond
                : 2 * kSecond;
        std::vector<std::size_t> near;
        for (std::size_t j = 0; j < seen.size(); ++j)
            if (std::llabs(seen[j].nominalArrival - at) < 2 * kSecond ||
                (seen[j].arrivedAt - at < 2 * kSecond && at - seen[j].arrivedAt < reachBack))
                near.push_back(j);
        const std::int64_t bound = base;
        std::vector<std::int64_t> truths;
        for (std::int64_t t : truth.shiftsAt(at, 600'000)) truths.push_back(t - offsetMicros);
        const std::int64_t err = nearest(std::llround(s.offsetSeconds * 1e6), truths, excusedBy(near));
        if (verbose())
            std::fprintf(stderr, "  sample %zu at %" PRId64 " us: %+" PRId64 " us from the truth\n", i + 1, at, err);
        if (std::llabs(err) > bound) {
            char what[220];
            std::snprintf(what, sizeof what,
                          "sample %zu of %zu fed %+" PRId64 " us from the truth (bound %" PRId64 " us), exit %d", i + 1,
                          feed.samples.size(), err, bound, status);
            broken(c, what, summary);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    runCase(decode(data, size));
    return 0;
}
