// Building the time line the service sends for a UTC instant, from the
// standard calendar types, as an independent reference for the tests.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace synclok::testing {

inline constexpr std::chrono::sys_days kMjdEpoch{std::chrono::year{1858} / 11 / 17};

inline int mjdOf(std::chrono::sys_days day) { return (day - kMjdEpoch).count(); }

inline int dayOfYearOf(std::chrono::sys_days day) {
    const std::chrono::year_month_day ymd{day};
    return (day - std::chrono::sys_days{ymd.year() / 1 / 1}).count() + 1;
}

// "48422 166 153045 UTC" and a carriage return, for the instant t.
inline std::string serviceLineFor(std::chrono::sys_seconds t) {
    using namespace std::chrono;
    const sys_days day = floor<days>(t);
    const hh_mm_ss<seconds> time{t - day};
    char text[32];
    std::snprintf(text, sizeof text, "%05d %03d %02d%02d%02d UTC\r", mjdOf(day), dayOfYearOf(day),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

// What a NIST line says besides its time.
struct NistExtras {
    char mark = '#';
    int daylightCode = 50;
    int leapWarning = 0;
    int dut1Tenths = 0;
    const char* advance = "045.0";
};

// "60326 24-01-17 20:15:26 50 0 +.0 045.0 UTC(NIST) #" for the instant t,
// without a line end.
inline std::string nistLineFor(std::chrono::sys_seconds t, const NistExtras& x = {}) {
    using namespace std::chrono;
    const sys_days day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> time{t - day};
    const int dut1 = x.dut1Tenths < 0 ? -x.dut1Tenths : x.dut1Tenths;
    char text[64];
    std::snprintf(text, sizeof text, "%05d %02d-%02u-%02u %02d:%02d:%02d %02d %d %c.%d %s UTC(NIST) %c", mjdOf(day),
                  static_cast<int>(ymd.year()) % 100, static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()), x.daylightCode,
                  x.leapWarning, x.dut1Tenths < 0 ? '-' : '+', dut1, x.advance, x.mark);
    return text;
}

}  // namespace synclok::testing
