// The NIST time code line, taken apart.
#include "service/nist_line.h"

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "service/columns.h"
#include "service/nist_report.h"

namespace synclok {
namespace {

// The line's shape, one character for each of its own: d a digit, s a sign,
// m the OTM; anything else stands for itself.
constexpr std::string_view kShape = "ddddd dd-dd-dd dd:dd:dd dd d s.d ddd.d UTC(NIST) m";

// Where each field starts in kShape.
constexpr std::size_t kMjd = 0, kYear = 6, kMonth = 9, kDay = 12, kHour = 15, kMinute = 18, kSecond = 21,
                      kDst = 24, kLeap = 27, kDut1Sign = 29, kDut1 = 31, kAdvance = 33, kAdvanceTenths = 37,
                      kMark = 49;
static_assert(kShape.size() == kMark + 1, "the OTM ends the line");

// The Modified Julian Date of 1 January 1970, the calendar's day 0.
constexpr int kMjdOfUnixEpoch = 40587;
constexpr int kHighestLeapCode = 2;

// The column kShape has at form allows c.
bool fits(char form, char c) {
    switch (form) {
        case 'd': return columns::isDigit(c);
        case 's': return c == '+' || c == '-';
        case 'm': return c == '*' || c == '#';
        default: return c == form;
    }
}

// The text fits the shape as far as it goes.
bool fitsShape(std::string_view line) { return columns::fitsForm(line, kShape, fits); }

bool hasShape(std::string_view line) { return line.size() == kShape.size() && fitsShape(line); }

using columns::digits;

}  // namespace

int NistTimeCode::leapSecond() const {
    if (leapWarning == 1) return 1;
    if (leapWarning == 2) return -1;
    return 0;
}

std::optional<NistTimeCode> parseNistLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (!hasShape(line)) return std::nullopt;

    NistTimeCode code;
    code.mjd = digits(line, kMjd, 5);
    const std::chrono::sys_days utcDay{std::chrono::days{code.mjd - kMjdOfUnixEpoch}};
    const std::chrono::year_month_day ymd{utcDay};
    code.year = int(ymd.year());
    code.month = int(unsigned(ymd.month()));
    code.day = int(unsigned(ymd.day()));
    if (digits(line, kYear, 2) != code.year % 100 || digits(line, kMonth, 2) != code.month ||
        digits(line, kDay, 2) != code.day)
        return std::nullopt;

    code.hour = digits(line, kHour, 2);
    code.minute = digits(line, kMinute, 2);
    code.second = digits(line, kSecond, 2);
    code.dstCode = digits(line, kDst, 2);
    code.leapWarning = digits(line, kLeap, 1);
    if (code.leapWarning > kHighestLeapCode) return std::nullopt;
    if (code.hour > 23 || code.minute > 59 || code.second > 60) return std::nullopt;
    // Second 60 exists only as an added second, the month's last. Its own
    // flag says nothing: the service resets it to 0 starting with 23:59:60,
    // so whether the call's earlier lines announced it is for the run to
    // judge (a month that loses a second has none).
    if (code.second == 60 && !(code.leapWarning != 2 && code.hour == 23 && code.minute == 59 && columns::lastDayOfMonth(utcDay)))
        return std::nullopt;

    const int dut1 = digits(line, kDut1, 1);
    code.dut1Tenths = line[kDut1Sign] == '-' ? -dut1 : dut1;
    code.advanceMs = digits(line, kAdvance, 3) + digits(line, kAdvanceTenths, 1) / 10.0;
    if (code.advanceMs > kNistMostAdvanceMs) return std::nullopt;
    code.mark = line[kMark];
    return code;
}

TimeCode nistTimeCode(const NistTimeCode& code) {
    using namespace std::chrono;
    const sys_days day{year{code.year} / code.month / code.day};
    TimeCode t{.mjd = code.mjd,
               .dayOfYear = static_cast<int>((day - sys_days{year{code.year} / January / 1}).count() + 1),
               .hour = code.hour,
               .minute = code.minute,
               .second = code.second,
               .markPlace = MarkPlace::EndOfLine,
               .markKind = code.calibrated() ? MarkKind::Measured : MarkKind::Assumed,
               .advanceMicros = std::llround(code.advanceMs * 1000),
               .defaultLineDelayMicros = std::llround(kNistDefaultLineDelaySeconds * 1e6),
               .leapWarning = code.leapSecond(),
               .dut1Tenths = code.dut1Tenths,
               .summerTimeNotice = {},
               .reportLines = nistReportLines(code),
               .localTimeChecked = std::nullopt};
    char dst[8];
    std::snprintf(dst, sizeof dst, "%02d", code.dstCode);
    t.summerTimeNotice = dst;
    return t;
}

std::optional<TimeCode> parseNistTimeCode(std::string_view line) {
    const auto code = parseNistLine(line);
    if (!code) return std::nullopt;
    return nistTimeCode(*code);
}

bool mayBeginNistLine(std::string_view soFar) { return fitsShape(soFar); }

static_assert(kShape.size() == kNistLineLength);

bool recognisesNistLine(std::string_view line) {
    const auto code = parseNistLine(line);
    return code && !code->namesLeapSecond();
}

double nistMarkCorrection(const NistTimeCode& code, std::optional<double> lineDelaySeconds) {
    if (code.calibrated()) return 0;
    return lineDelaySeconds.value_or(kNistDefaultLineDelaySeconds) - code.advanceMs / 1000;
}

}  // namespace synclok
