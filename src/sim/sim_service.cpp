// The time number and the information number of the simulated call.
//
// Everything a service sends goes through the ServiceLine, stamped with the
// world time it is meant to leave; the line's pacing decides when each byte
// arrives. Noise comes from a small generator of our own, seeded by a knob,
// so the same knobs give the same bytes on every machine.
#include "sim/sim_service.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace synclok {
namespace {

// What the services say, in one place.
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kOnTimeLine = "*\r\n";
constexpr std::string_view kCommandPrompt = "*";
constexpr std::string_view kSignOn = "HELLO - TYPE HELP FOR A LIST OF COMMANDS";
constexpr std::string_view kSignOnWithoutHello = "WELCOME - TYPE HELP FOR A LIST OF COMMANDS";
constexpr std::string_view kHelpText = "COMMANDS: TIME  HELP  BYE";
constexpr std::string_view kGoodbye = "GOODBYE";
constexpr std::string_view kUnknownCommand = "UNKNOWN COMMAND - TYPE HELP";
constexpr std::string_view kHugeLinePattern = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

constexpr std::uint8_t kEndOfTransmission = 4;
constexpr std::uint8_t kCtrlZ = 26;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kDelete = 127;

// A service that decided to end the call lets its last words leave first.
constexpr std::int64_t kHangUpDelay = 500'000;

// Noise must leave room in the second for the next on-time line.
constexpr int kMaxNoisePerSecond = 90;

// Control bytes that line noise may carry; line ends, Ctrl-Z and the
// end-of-transmission byte have knobs of their own.
constexpr std::string_view kNoiseControls{"\x00\x07\x08\x09\x0b\x0c\x1b\x7f", 8};

// Typed text beyond this is not taken into the command line.
constexpr std::size_t kMaxTyped = 255;

// Positions inside "48422 166 153045 UTC".
constexpr std::size_t kSecondsAt = 14;
constexpr std::size_t kZoneLastLetterAt = 19;

constexpr std::chrono::sys_days kMjdEpoch{std::chrono::year{1858} / 11 / 17};

std::string formatTimeLine(std::chrono::sys_days day, std::int64_t secondOfDay) {
    using namespace std::chrono;
    const year_month_day ymd{day};
    const int mjd = (day - kMjdEpoch).count();
    const int dayOfYear = (day - sys_days{ymd.year() / 1 / 1}).count() + 1;
    char text[40];
    std::snprintf(text, sizeof text, "%05d %03d %02d%02d%02d UTC", mjd, dayOfYear,
                  static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                  static_cast<int>(secondOfDay % 60));
    return text;
}

std::chrono::sys_days dayOf(std::int64_t utcSeconds) {
    return std::chrono::floor<std::chrono::days>(std::chrono::sys_seconds{std::chrono::seconds{utcSeconds}});
}

std::int64_t secondOfDay(std::int64_t utcSeconds, std::chrono::sys_days day) {
    return utcSeconds - std::chrono::sys_seconds{day}.time_since_epoch().count();
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::string upperTrimmed(const std::string& text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    std::size_t last = text.find_last_not_of(' ');
    std::string out = text.substr(first, last - first + 1);
    for (char& ch : out)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return out;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

}  // namespace

std::string greetingBytes(const std::vector<std::string>& texts) {
    std::string bytes;
    for (const auto& text : texts) {
        bytes += kLineEnd;
        bytes += text;
    }
    if (!bytes.empty()) bytes += kLineEnd;
    return bytes;
}

std::string timeLineFor(std::int64_t utcSeconds) {
    const auto day = dayOf(utcSeconds);
    return formatTimeLine(day, secondOfDay(utcSeconds, day));
}

bool startsMonth(std::int64_t utcSeconds) {
    const auto day = dayOf(utcSeconds);
    return secondOfDay(utcSeconds, day) == 0 && std::chrono::year_month_day{day}.day() == std::chrono::day{1};
}

std::string timeLineFor(std::int64_t utcSeconds, int year) {
    using namespace std::chrono;
    const auto day = dayOf(utcSeconds);
    const year_month_day ymd{day};
    // sys_days of an invalid 29 February normalises to 1 March.
    const sys_days moved{std::chrono::year{year} / ymd.month() / ymd.day()};
    return formatTimeLine(moved, secondOfDay(utcSeconds, day));
}

// --- A line that never ends ------------------------------------------------

void EndlessService::start(std::int64_t now) { next_ = now; }

void EndlessService::run(std::int64_t now) {
    // A flood goes out a hundred bytes at a time, the next as the last arrives.
    constexpr std::size_t kFloodChunk = 100;
    while (next_ && *next_ <= now) {
        if (kind_ == EndlessLine::Drip) {
            line_.send("x", *next_);
            *next_ += kMicros;
        } else {
            line_.send(std::string(kFloodChunk, 'x'), *next_);
            next_ = std::max(*next_ + 1, line_.freeAt());
        }
    }
}

std::optional<std::int64_t> EndlessService::nextEvent() const { return next_; }

// --- The time number -----------------------------------------------------

TimeService::TimeService(ServiceLine& line, const TimeServiceKnobs& knobs) : line_(line), knobs_(knobs) {}

void TimeService::start(std::int64_t now) {
    started_ = true;
    clockOffset_ = knobs_.trueTimeOffsetMicros;
    rng_ = knobs_.noiseSeed != 0 ? knobs_.noiseSeed : 1;
    if (!knobs_.silent) {
        line_.send(greetingBytes(knobs_.greeting), now);
        if (knobs_.hugeLineBytes > 0) {
            std::string huge;
            huge.reserve(knobs_.hugeLineBytes);
            while (huge.size() < knobs_.hugeLineBytes)
                huge += kHugeLinePattern.substr(0, std::min(kHugeLinePattern.size(), knobs_.hugeLineBytes - huge.size()));
            line_.send(huge, now);
        }
    }
    // The first second is the first whose on-time line finds the line free.
    const std::int64_t ready = std::max(now, line_.freeAt());
    nextSecond_ = -floorDiv(-(ready + clockOffset_ - knobs_.onTimeOffsetMicros), kMicros);
}

void TimeService::receive(std::uint8_t byte, std::int64_t now) {
    if (byte == kEndOfTransmission && !hangUpAt_) hangUpAt_ = now + kHangUpDelay;
}

void TimeService::run(std::int64_t now) {
    if (!started_) return;
    while (markOf(nextSecond_) <= now) {
        const std::int64_t second = nextSecond_++;
        if (knobs_.silent) continue;
        std::string out = markAfter(index_ - 1);
        // The line names the second its following mark stands for.
        std::int64_t names = second + 1 - leapSecondsInserted_;
        const bool leap = knobs_.leapSecondAtMonthEnd && leapSecondsInserted_ == 0 && startsMonth(names);
        if (leap) {
            ++leapSecondsInserted_;
            --names;
        }
        out += lineFor(index_, names, leap);
        out += kLineEnd;
        if (knobs_.ctrlZAfterLine == index_) out += static_cast<char>(kCtrlZ);
        out += noise(std::clamp(knobs_.noisePerSecond, 0, kMaxNoisePerSecond));
        // The '*' that opens the on-time line marks this very second.
        const auto& lost = knobs_.lostSeconds;
        if (std::find(lost.begin(), lost.end(), index_) == lost.end()) line_.send(out, markOf(second), MarkAt{0, second});
        ++index_;
    }
}

std::optional<std::int64_t> TimeService::nextEvent() const {
    if (!started_) return std::nullopt;
    return markOf(nextSecond_);
}

std::int64_t TimeService::markOf(std::int64_t second) const {
    return second * kMicros - clockOffset_ + knobs_.onTimeOffsetMicros;
}

// leapSecond: names is 23:59:59 and the line names the second after it.
std::string TimeService::lineFor(int index, std::int64_t names, bool leapSecond) const {
    const auto& overrides = knobs_.lineOverrides;
    if (index < static_cast<int>(overrides.size()) && !overrides[index].empty()) return overrides[index];
    const auto listed = [index](const std::vector<int>& lines) {
        return std::find(lines.begin(), lines.end(), index) != lines.end();
    };
    if (listed(knobs_.wrongLines)) names += knobs_.wrongBySeconds;
    std::string text = knobs_.yearOverride ? timeLineFor(names, *knobs_.yearOverride) : timeLineFor(names);
    if ((knobs_.leapSecondLine && index == 0) || leapSecond) text.replace(kSecondsAt, 2, "60");
    if (listed(knobs_.badLines)) text[kZoneLastLetterAt] = 'X';
    if (knobs_.blankedColumn && *knobs_.blankedColumn < text.size()) text[*knobs_.blankedColumn] = ' ';
    return text;
}

// The on-time line that follows time line index (-1: the first second's).
std::string TimeService::markAfter(int index) const {
    const auto& overrides = knobs_.markOverrides;
    if (index < 0 || index >= static_cast<int>(overrides.size()) || overrides[index].empty())
        return std::string(kOnTimeLine);
    return overrides[index] + std::string(kLineEnd);
}

std::string TimeService::noise(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        // xorshift32: tiny, and the same sequence everywhere.
        rng_ ^= rng_ << 13;
        rng_ ^= rng_ >> 17;
        rng_ ^= rng_ << 5;
        constexpr std::uint32_t printable = 126 - 33 + 1;
        const std::uint32_t pick = rng_ % (printable + kNoiseControls.size());
        out += pick < printable ? static_cast<char>(33 + pick) : kNoiseControls[pick - printable];
    }
    return out;
}

// --- The information number ----------------------------------------------

InfoService::InfoService(ServiceLine& line, const InfoServiceKnobs& knobs) : line_(line), knobs_(knobs) {}

void InfoService::start(std::int64_t now) {
    phase_ = Phase::Identifying;
    std::string out(kLineEnd);
    out += knobs_.greeting;
    out += kLineEnd;
    out += knobs_.lowerCasePrompt ? lower(knobs_.prompt) : knobs_.prompt;
    out += kLineEnd;
    say(out, now);
}

void InfoService::receive(std::uint8_t byte, std::int64_t now) {
    if (phase_ == Phase::Waiting || phase_ == Phase::Ended) return;
    switch (byte) {
    case kEndOfTransmission:
        hangUp(now);
        return;
    case '\n':
        return;
    case '\r':
        say(kLineEnd, now);
        endOfLine(now);
        return;
    case kBackspace:
    case kDelete:
        if (!typed_.empty()) {
            typed_.pop_back();
            say("\b \b", now);
        }
        return;
    default:
        if (typed_.size() >= kMaxTyped) return;
        typed_ += static_cast<char>(byte);
        say(std::string_view(reinterpret_cast<const char*>(&byte), 1), now);
    }
}

void InfoService::endOfLine(std::int64_t now) {
    std::string line = std::move(typed_);
    typed_.clear();
    if (phase_ == Phase::Identifying) {
        identification_ = line;
        phase_ = Phase::Commands;
        std::string out(knobs_.omitHello ? kSignOnWithoutHello : kSignOn);
        out += kLineEnd;
        out += kCommandPrompt;
        say(out, now);
        return;
    }
    answer(upperTrimmed(line), now);
}

void InfoService::answer(const std::string& command, std::int64_t now) {
    std::string out;
    if (command == "BYE") {
        out += kGoodbye;
        out += kLineEnd;
        say(out, now);
        hangUp(now);
        return;
    }
    if (command == "TIME")
        out = timeLineFor(floorDiv(now, kMicros));
    else if (command == "HELP")
        out = kHelpText;
    else if (!command.empty())
        out = kUnknownCommand;
    if (!out.empty()) out += kLineEnd;
    out += kCommandPrompt;
    say(out, now);
}

void InfoService::hangUp(std::int64_t now) {
    phase_ = Phase::Ended;
    hangUpAt_ = std::max(now, line_.freeAt()) + kHangUpDelay;
}

void InfoService::say(std::string_view text, std::int64_t now) {
    if (!knobs_.silent) line_.send(text, now);
}

}  // namespace synclok
