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

}  // namespace synclok::testing
