// The European telephone time code, taken apart and its fields checked
// against each other.
#include "service/ptb_line.h"

#include "service/columns.h"
#include "service/ptb_report.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>

namespace synclok {
namespace {

// The line's shape, one character for each of its own: d a digit, h the
// hour's mark, z the zone name, n the sign of DUT1, l the leap second's
// direction, m its month, q the text's sequence number, t the text, o the
// on-time marker; anything else stands for itself.
constexpr std::string_view kShape =
    "dddd-dd-dd dd"
    "hdd:dd zzzzz"
    "ddddddddddddddddddddddddddddd"
    "nd"
    "lmmddd"
    "qtttttttttttttt"
    "o";
static_assert(kShape.size() == kPtbCodeLength, "78 characters of code");

// Where each field starts.
constexpr std::size_t kLocalYear = 0, kLocalMonth = 5, kLocalDay = 8, kLocalHour = 11, kHourMark = 13,
                      kLocalMinute = 14, kSecond = 17, kZone = 20, kZoneWidth = 5, kDayOfWeek = 25, kWeek = 26,
                      kDayOfYear = 28, kChangeMonth = 31, kChangeDay = 33, kChangeHour = 35, kUtcYear = 37,
                      kUtcMonth = 41, kUtcDay = 43, kUtcHour = 45, kUtcMinute = 47, kMjd = 49, kDut1Sign = 54,
                      kDut1 = 55, kLeapSign = 56, kLeapMonth = 57, kDelay = 59, kSequence = 62, kText = 63,
                      kTextWidth = 14, kMark = 77;

constexpr int kMjdOfUnixEpoch = 40587;
// Local time lies within 14 hours of UTC, on a quarter hour.
constexpr int kMostOffsetMinutes = 14 * 60;
constexpr int kOffsetStepMinutes = 15;

// The local times the laboratories that send this code name, with their
// offsets from UTC; summer times are the ones an 'A' hour belongs to.
struct Zone {
    std::string_view name;
    int minutesAheadOfUtc;
    bool summer;
};
constexpr std::array<Zone, 16> kKnownZones{{
    {"MEZ", 60, false},  {"MESZ", 120, true}, {"CET", 60, false}, {"CEST", 120, true},
    {"WEZ", 0, false},   {"WESZ", 60, true},  {"WET", 0, false},  {"WEST", 60, true},
    {"OEZ", 120, false}, {"OESZ", 180, true}, {"EET", 120, false}, {"EEST", 180, true},
    {"GMT", 0, false},   {"BST", 60, true},   {"UTC", 0, false},  {"TRT", 180, false},
}};

using columns::digits;
using columns::isDigit;

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

// The column kShape has at form allows c.
bool fits(char form, char c) {
    switch (form) {
        case 'd': return isDigit(c);
        case 'h': return c == ':' || c == 'A' || c == 'B';
        case 'z': return isUpper(c) || c == ' ';
        case 'n': return c == '+' || c == '-';
        case 'l': return c == '+' || c == '-' || c == '0' || c == ' ';
        case 'm': return isDigit(c) || c == ' ';
        case 'q': return isDigit(c) || c == ' ';
        case 't': return c >= ' ' && c <= '~';
        case 'o': return c == '*' || c == '#';
        default: return c == form;
    }
}

// The text fits the shape as far as it goes.
bool fitsShape(std::string_view line) { return columns::fitsForm(line, kShape, fits); }

bool hasShape(std::string_view line) { return line.size() == kShape.size() && fitsShape(line); }

std::optional<std::chrono::sys_days> dateOf(int y, int m, int d) {
    using namespace std::chrono;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
    if (m < 1 || m > 12 || d < 1 || !ymd.ok()) return std::nullopt;
    return sys_days{ymd};
}

// The ISO 8601 week of a day: weeks start on Monday, and week 1 is the one
// holding the year's first Thursday.
int isoWeekOf(std::chrono::sys_days day) {
    using namespace std::chrono;
    const year_month_day ymd{day};
    const int isoDay = static_cast<int>(std::chrono::weekday{day}.iso_encoding());
    const int dayOfYear = (day - sys_days{ymd.year() / January / 1}).count() + 1;
    const int week = (dayOfYear - isoDay + 10) / 7;
    auto weeksIn = [](year y) {
        const unsigned jan1 = std::chrono::weekday{sys_days{y / January / 1}}.iso_encoding();
        return jan1 == 4 || (y.is_leap() && jan1 == 3) ? 53 : 52;
    };
    if (week < 1) return weeksIn(ymd.year() - years{1});
    if (week > weeksIn(ymd.year())) return 1;
    return week;
}

const Zone* knownZone(std::string_view name) {
    for (const Zone& z : kKnownZones)
        if (z.name == name) return &z;
    return nullptr;
}

// The zone field: letters, then blanks only.
std::optional<std::string> zoneName(std::string_view field) {
    const std::size_t end = field.find(' ');
    const std::string_view name = field.substr(0, end);
    if (end != std::string_view::npos && field.find_first_not_of(' ', end) != std::string_view::npos)
        return std::nullopt;
    return std::string(name);
}

bool localTimeAgrees(const PtbTimeCode& code) {
    const int offset = code.localMinusUtcMinutes;
    if (offset % kOffsetStepMinutes != 0 || std::abs(offset) > kMostOffsetMinutes) return false;
    const Zone* zone = knownZone(code.zone);
    if (!zone) return true;
    if (zone->minutesAheadOfUtc != offset) return false;
    // The first of the repeated hours is still summer time, the second not.
    if (code.hourMark == 'A' && !zone->summer) return false;
    if (code.hourMark == 'B' && zone->summer) return false;
    return true;
}

bool readLeapSecond(std::string_view line, PtbTimeCode& code) {
    const char sign = line[kLeapSign];
    const std::string_view month = line.substr(kLeapMonth, 2);
    if (sign == '+' || sign == '-') {
        if (!isDigit(month[0]) || !isDigit(month[1])) return false;
        code.leapMonth = digits(line, kLeapMonth, 2);
        code.leapSecond = sign == '+' ? 1 : -1;
        return code.leapMonth >= 1 && code.leapMonth <= 12;
    }
    return (sign == '0' && month == "00") || (sign == ' ' && (month == "  " || month == "00"));
}

bool nextChangeValid(const PtbTimeCode& code) {
    if (code.changeMonth == 0 && code.changeDay == 0 && code.changeHour == 0) return true;
    // Any year will do for the day's range: a leap year allows 29 February.
    return dateOf(2000, code.changeMonth, code.changeDay) && code.changeHour <= 23;
}

}  // namespace

std::optional<PtbTimeCode> parsePtbLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (!hasShape(line)) return std::nullopt;

    PtbTimeCode code;
    code.localYear = digits(line, kLocalYear, 4);
    code.localMonth = digits(line, kLocalMonth, 2);
    code.localDay = digits(line, kLocalDay, 2);
    code.localHour = digits(line, kLocalHour, 2);
    code.hourMark = line[kHourMark];
    code.localMinute = digits(line, kLocalMinute, 2);
    code.second = digits(line, kSecond, 2);
    code.dayOfWeek = digits(line, kDayOfWeek, 1);
    code.week = digits(line, kWeek, 2);
    code.dayOfYear = digits(line, kDayOfYear, 3);
    code.changeMonth = digits(line, kChangeMonth, 2);
    code.changeDay = digits(line, kChangeDay, 2);
    code.changeHour = digits(line, kChangeHour, 2);
    code.year = digits(line, kUtcYear, 4);
    code.month = digits(line, kUtcMonth, 2);
    code.day = digits(line, kUtcDay, 2);
    code.hour = digits(line, kUtcHour, 2);
    code.minute = digits(line, kUtcMinute, 2);
    code.mjd = digits(line, kMjd, 5);
    code.dut1Tenths = (line[kDut1Sign] == '-' ? -1 : 1) * digits(line, kDut1, 1);
    code.delayMs = digits(line, kDelay, 3);
    code.sequence = line[kSequence];
    code.text = std::string(line.substr(kText, kTextWidth));
    code.mark = line[kMark];

    const auto zone = zoneName(line.substr(kZone, kZoneWidth));
    if (!zone) return std::nullopt;
    code.zone = *zone;
    if (!readLeapSecond(line, code) || !nextChangeValid(code)) return std::nullopt;

    const auto utcDay = dateOf(code.year, code.month, code.day);
    const auto localDay = dateOf(code.localYear, code.localMonth, code.localDay);
    if (!utcDay || !localDay) return std::nullopt;
    if ((*utcDay).time_since_epoch().count() + kMjdOfUnixEpoch != code.mjd) return std::nullopt;
    if (code.hour > 23 || code.minute > 59 || code.localHour > 23 || code.localMinute > 59 || code.second > 60)
        return std::nullopt;

    // The local date's own numbers.
    using namespace std::chrono;
    const year_month_day local{*localDay};
    if (code.dayOfWeek != static_cast<int>(weekday{*localDay}.iso_encoding()) || code.week != isoWeekOf(*localDay) ||
        code.dayOfYear != (*localDay - sys_days{local.year() / January / 1}).count() + 1)
        return std::nullopt;

    // Both times name the same second, so their minutes differ by the offset.
    const long long localMinutes = (*localDay).time_since_epoch().count() * 1440LL + code.localHour * 60 + code.localMinute;
    const long long utcMinutes = (*utcDay).time_since_epoch().count() * 1440LL + code.hour * 60 + code.minute;
    if (std::llabs(localMinutes - utcMinutes) > kMostOffsetMinutes) return std::nullopt;
    code.localMinusUtcMinutes = static_cast<int>(localMinutes - utcMinutes);
    if (!localTimeAgrees(code)) return std::nullopt;

    // Second 60 exists only as the announced added second, the month's last.
    if (code.second == 60 && !(code.leapSecond == 1 && code.leapMonth == code.month && code.hour == 23 &&
                               code.minute == 59 && columns::lastDayOfMonth(*utcDay)))
        return std::nullopt;
    return code;
}

TimeCode ptbTimeCode(const PtbTimeCode& code) {
    using namespace std::chrono;
    const sys_days day{year{code.year} / code.month / code.day};
    const std::vector<std::string> lines = ptbServiceLines(code);
    return TimeCode{.mjd = code.mjd,
                    .dayOfYear = static_cast<int>((day - sys_days{year{code.year} / January / 1}).count() + 1),
                    .hour = code.hour,
                    .minute = code.minute,
                    .second = code.second,
                    .markPlace = MarkPlace::LineBoundary,
                    .markKind = code.measured() ? MarkKind::Measured : MarkKind::Assumed,
                    .advanceMicros = code.delayMs * 1000LL,
                    // Without an entered delay nothing is known better than the service's.
                    .defaultLineDelayMicros = code.delayMs * 1000LL,
                    .leapWarning = code.leapSecond,
                    .dut1Tenths = code.dut1Tenths,
                    .summerTimeNotice = code.changeMonth != 0 && lines.size() > 1 ? lines[1] : std::string(),
                    .reportLines = lines,
                    .localTimeChecked = std::nullopt};
}

std::optional<PtbTimeCode> parsePtbLine(std::string_view line, const LegalTime& legalTime) {
    auto code = parsePtbLine(line);
    if (!code) return std::nullopt;
    using namespace std::chrono;
    const sys_days day{year{code->year} / code->month / code->day};
    // An inserted 23:59:60 is still 23:59, where no change falls.
    const std::int64_t utcSeconds = day.time_since_epoch().count() * 86400LL + code->hour * 3600 +
                                    code->minute * 60 + std::min(code->second, 59);
    if (!isLegalTimeAt(legalTime, utcSeconds, code->zone, code->localMinusUtcMinutes, code->hourMark))
        return std::nullopt;
    return code;
}

std::optional<TimeCode> parsePtbTimeCode(std::string_view line, const LegalTime* legalTime) {
    const auto code = legalTime ? parsePtbLine(line, *legalTime) : parsePtbLine(line);
    if (!code) return std::nullopt;
    TimeCode t = ptbTimeCode(*code);
    t.localTimeChecked = legalTime != nullptr;
    if (!legalTime) t.reportLines.push_back(ptbUncheckedLocalTimeLine());
    return t;
}

bool mayBeginPtbLine(std::string_view soFar) { return fitsShape(soFar); }

bool recognisesPtbLine(std::string_view line) {
    const auto code = parsePtbLine(line);
    return code && !code->namesLeapSecond();
}

bool recognisesPtbLine(std::string_view line, const LegalTime* legalTime) {
    const auto code = legalTime ? parsePtbLine(line, *legalTime) : parsePtbLine(line);
    return code && !code->namesLeapSecond();
}

double ptbMarkCorrection(const PtbTimeCode& code, std::optional<double> lineDelaySeconds) {
    if (code.measured() || !lineDelaySeconds) return 0;
    return *lineDelaySeconds - code.delayMs / 1000.0;
}

}  // namespace synclok
