// Fuzzes the European time code parser on whatever bytes arrive. A line it
// accepts must name a real UTC instant whose MJD is the UTC date's by an
// independent reckoning, a local time a whole quarter hour from it within
// 14 hours, and rebuilding the line from what was read must give the line
// back (its blank-padded fields and the "no leap second" forms aside).
//
// Input: the line's bytes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"
#include "service/ptb_line.h"

using namespace synclok;

namespace {

constexpr long kMjdOfUnixEpoch = 40587;

std::string rebuilt(const PtbTimeCode& c) {
    char leap[4] = "000";
    if (c.leapSecond != 0) std::snprintf(leap, sizeof leap, "%c%02d", c.leapSecond > 0 ? '+' : '-', c.leapMonth);
    char text[96];
    std::snprintf(text, sizeof text,
                  "%04d-%02d-%02d %02d%c%02d:%02d %-5s%d%02d%03d%02d%02d%02d%04d%02d%02d%02d%02d%05d%c%d%s%03d%c%s%c",
                  c.localYear, c.localMonth, c.localDay, c.localHour, c.hourMark, c.localMinute, c.second,
                  c.zone.c_str(), c.dayOfWeek, c.week, c.dayOfYear, c.changeMonth, c.changeDay, c.changeHour, c.year,
                  c.month, c.day, c.hour, c.minute, c.mjd, c.dut1Tenths < 0 ? '-' : '+', std::abs(c.dut1Tenths), leap,
                  c.delayMs, c.sequence, c.text.c_str(), c.mark);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 256) return 0;
    const std::string line(reinterpret_cast<const char*>(data), size);
    const auto code = parsePtbLine(line);
    if (!code) return 0;

    using namespace std::chrono;
    const year_month_day utc{year{code->year}, month{static_cast<unsigned>(code->month)},
                             day{static_cast<unsigned>(code->day)}};
    FUZZ_CHECK(utc.ok());
    FUZZ_CHECK(utc == year_month_day{sys_days{days{code->mjd - kMjdOfUnixEpoch}}});
    FUZZ_CHECK(code->hour >= 0 && code->hour <= 23 && code->minute >= 0 && code->minute <= 59);
    FUZZ_CHECK(code->second >= 0 && code->second <= 60);
    FUZZ_CHECK(code->second < 60 || (code->leapSecond == 1 && code->hour == 23 && code->minute == 59));
    FUZZ_CHECK(code->localMinusUtcMinutes % 15 == 0 && std::abs(code->localMinusUtcMinutes) <= 14 * 60);
    FUZZ_CHECK(code->mark == '*' || code->mark == '#');
    FUZZ_CHECK(code->text.size() == 14);

    std::string bare = line;
    while (!bare.empty() && (bare.back() == '\r' || bare.back() == '\n')) bare.pop_back();
    // DUT1 "-0" reads as 0 and is rebuilt "+0"; the blank form of "no leap
    // second" is rebuilt "000".
    if (code->dut1Tenths == 0) bare[54] = '+';
    if (code->leapSecond == 0) bare.replace(56, 3, "000");
    FUZZ_CHECK(rebuilt(*code) == bare);
    return 0;
}
