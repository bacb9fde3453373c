// The PTB number: the European telephone time code once a second, the
// CR->LF boundary of each line on the second it names.
#include "sim/ptb_service.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace synclok {
namespace {

using namespace std::chrono;

constexpr std::string_view kLineEnd = "\r\n";
constexpr sys_days kMjdEpoch{year{1858} / November / 17};
constexpr std::size_t kTextWidth = 14;
constexpr std::int64_t kHour = 3600;

// German legal time: MEZ is UTC+1, MESZ UTC+2 from 01:00 UTC on the last
// Sunday of March to 01:00 UTC on the last Sunday of October.
constexpr std::int64_t kStandardOffset = kHour;
constexpr std::int64_t kSummerOffset = 2 * kHour;
constexpr std::int64_t kChangeUtcHour = 1;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The change of the year in the month (March or October), in UTC seconds.
std::int64_t changeIn(year y, month m) {
    const sys_days lastSunday{y / m / Sunday[last]};
    return lastSunday.time_since_epoch().count() * 86400 + kChangeUtcHour * kHour;
}

bool summerTimeAt(std::int64_t utc) {
    const year y = year_month_day{floor<days>(sys_seconds{seconds{utc}})}.year();
    return utc >= changeIn(y, March) && utc < changeIn(y, October);
}

// The ISO 8601 week: that of the week's Thursday, counted in its own year.
int isoWeek(sys_days day) {
    const sys_days thursday = day - days{weekday{day}.iso_encoding() - 1} + days{3};
    const sys_days newYear{year_month_day{thursday}.year() / January / 1};
    return static_cast<int>((thursday - newYear).count() / 7 + 1);
}

struct Change {
    std::int64_t at;  // UTC seconds
    int localHour;    // the hour it happens at, in the local time before it
};

Change nextChangeAfter(std::int64_t utc) {
    const year y = year_month_day{floor<days>(sys_seconds{seconds{utc}})}.year();
    if (utc < changeIn(y, March)) return {changeIn(y, March), 2};
    if (utc < changeIn(y, October)) return {changeIn(y, October), 3};
    return {changeIn(y + years{1}, March), 2};
}

}  // namespace

std::string ptbLineFor(PtbSecond second, const PtbFields& f) {
    const std::int64_t utc = second.seconds;
    const bool summer = summerTimeAt(utc);
    const std::int64_t local = utc + (summer ? kSummerOffset : kStandardOffset);

    const sys_days utcDay = floor<days>(sys_seconds{seconds{utc}});
    const year_month_day u{utcDay};
    const std::int64_t utcInDay = utc - utcDay.time_since_epoch().count() * 86400;
    const sys_days localDay = floor<days>(sys_seconds{seconds{local}});
    const year_month_day l{localDay};
    const std::int64_t localInDay = local - localDay.time_since_epoch().count() * 86400;
    const int localSecond = second.inserted ? 60 : static_cast<int>(localInDay % 60);

    // The hour from 02:00 to 03:00 local on the October change day comes
    // twice: first in summer time, then in standard time.
    const std::int64_t october = changeIn(u.year(), October);
    char hourMark = ':';
    if (summer && utc >= october - kHour && utc < october) hourMark = 'A';
    if (!summer && utc >= october && utc < october + kHour) hourMark = 'B';

    const Change change = nextChangeAfter(utc);
    const year_month_day changeDay{floor<days>(sys_seconds{seconds{change.at}})};

    char leap[4] = "000";
    if (f.leapSecond != 0)
        std::snprintf(leap, sizeof leap, "%c%02d", f.leapSecond > 0 ? '+' : '-', std::clamp(f.leapMonth, 1, 12));
    const int dut1 = std::clamp(f.dut1Tenths, -9, 9);
    const std::string text = f.text.substr(0, std::min(f.text.size(), kTextWidth));

    // Room for any value the format could print, not only the 80 of a
    // real line: the compiler checks the widest.
    char out[256];
    std::snprintf(out, sizeof out,
                  "%04d-%02u-%02u %02d%c%02d:%02d %-5s%u%02d%03d%02u%02u%02d%04d%02u%02u%02d%02d%05d%c%d%s%03d%c%-14s%c",
                  static_cast<int>(l.year()), static_cast<unsigned>(l.month()), static_cast<unsigned>(l.day()),
                  static_cast<int>(localInDay / kHour), hourMark, static_cast<int>(localInDay / 60 % 60), localSecond,
                  summer ? "MESZ" : "MEZ", weekday{localDay}.iso_encoding(), isoWeek(localDay),
                  static_cast<int>((localDay - sys_days{l.year() / January / 1}).count() + 1),
                  static_cast<unsigned>(changeDay.month()), static_cast<unsigned>(changeDay.day()), change.localHour,
                  static_cast<int>(u.year()), static_cast<unsigned>(u.month()), static_cast<unsigned>(u.day()),
                  static_cast<int>(utcInDay / kHour), static_cast<int>(utcInDay / 60 % 60),
                  static_cast<int>((utcDay - kMjdEpoch).count()), dut1 < 0 ? '-' : '+', dut1 < 0 ? -dut1 : dut1, leap,
                  std::clamp(f.delayMs, 0, 999), f.sequence, text.c_str(), f.mark);
    return out;
}

PtbService::PtbService(ServiceLine& line, const PtbServiceKnobs& knobs) : line_(line), knobs_(knobs) {}

void PtbService::start(std::int64_t now) {
    started_ = true;
    clockOffset_ = knobs_.trueTimeOffsetMicros;
    // The first second is the first whose line finds the line free.
    const std::int64_t ready = std::max(now, line_.freeAt());
    nextSecond_ = -floorDiv(-(ready - lineStartOf(0)), kMicros);
    leap_ = knobs_.leapSecond > 0 ? 1 : knobs_.leapSecond < 0 ? -1 : 0;
    if (leap_ != 0) {
        const year_month_day ymd{floor<days>(sys_seconds{seconds{nextSecond_}})};
        const sys_days nextMonth{(ymd.year() / ymd.month() / 1) + months{1}};
        leapAt_ = nextMonth.time_since_epoch().count() * 86400;
    }
}

PtbSecond PtbService::nameOf(std::int64_t second) const {
    if (!leapAt_) return {second, false};
    const std::int64_t end = *leapAt_;
    if (leap_ > 0) {
        if (second < end) return {second, false};
        if (second == end) return {end - 1, true};
        return {second - 1, false};
    }
    return second < end - 1 ? PtbSecond{second, false} : PtbSecond{second + 1, false};
}

void PtbService::run(std::int64_t now) {
    if (!started_) return;
    while (lineStartOf(nextSecond_) <= now) {
        const std::int64_t second = nextSecond_++;
        if (knobs_.silent || lineStartOf(second) < now) continue;
        const PtbSecond name = nameOf(second);
        PtbFields fields;
        fields.dut1Tenths = knobs_.dut1Tenths;
        // Announced up to and with the inserted second, or up to the one
        // left out.
        if (leapAt_ && (leap_ > 0 ? second <= *leapAt_ : second < *leapAt_ - 1)) {
            fields.leapSecond = leap_;
            fields.leapMonth = static_cast<int>(
                unsigned(year_month_day{floor<days>(sys_seconds{seconds{*leapAt_ - 1}})}.month()));
        }
        fields.delayMs = static_cast<int>((advanceMicros() + 500) / 1000);
        fields.mark = knobs_.measuredDelayMicros ? '#' : '*';
        if (!knobs_.message.empty()) {
            const std::size_t pieces = (knobs_.message.size() + kTextWidth - 1) / kTextWidth;
            const std::size_t piece = piece_++ % pieces;
            fields.sequence = static_cast<char>('0' + piece % 10);
            fields.text = knobs_.message.substr(piece * kTextWidth, kTextWidth);
        }
        std::string out = ptbLineFor(name, fields);
        out += kLineEnd;
        line_.send(out, lineStartOf(second), MarkAt{kBoundaryIndex, second});
    }
}

std::optional<std::int64_t> PtbService::nextEvent() const {
    if (!started_) return std::nullopt;
    return lineStartOf(nextSecond_);
}

std::int64_t PtbService::advanceMicros() const {
    return std::clamp<std::int64_t>(knobs_.measuredDelayMicros.value_or(knobs_.assumedDelayMicros), 0, 999'000);
}

std::int64_t PtbService::lineStartOf(std::int64_t second) const {
    return second * kMicros - clockOffset_ - advanceMicros() -
           static_cast<std::int64_t>(kBoundaryIndex) * line_.charMicros();
}

}  // namespace synclok
