// Local time of day and date from a UTC source at a fixed offset.
#include "platform/computer_clock.h"

#include <cerrno>
#include <chrono>

namespace synclok {
namespace {
constexpr std::int64_t kDayMicros = 86400 * kMicros;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Values the clock cannot take: nothing the user could do but fix the data.
ClockRefusal badValues() { return ClockRefusal{EINVAL, {}}; }
}  // namespace

std::int64_t ComputerClock::localDay() const { return floorDiv(localMicros(), kDayMicros); }

double ComputerClock::timeOfDay() const {
    std::int64_t local = localMicros();
    std::int64_t inDay = local - floorDiv(local, kDayMicros) * kDayMicros;
    return static_cast<double>(inDay) / kMicros;
}

ClockDate ComputerClock::date() const {
    using namespace std::chrono;
    sys_days day{days{floorDiv(localMicros(), kDayMicros)}};
    year_month_day ymd{day};
    return ClockDate{int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())),
                     int(weekday{day}.c_encoding())};
}

std::optional<ClockRefusal> ComputerClock::setTime(int hour, int minute, int second, std::int64_t microsPast) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return badValues();
    std::int64_t midnight = floorDiv(localMicros(), kDayMicros) * kDayMicros;
    std::int64_t local =
        midnight + (static_cast<std::int64_t>(hour) * 3600 + minute * 60 + second) * kMicros + microsPast;
    return setLocalMicros(local);
}

std::optional<ClockRefusal> ComputerClock::setDate(int year, int month, int day) {
    using namespace std::chrono;
    if (year < 1980 || year > 2099) return badValues();
    year_month_day ymd{std::chrono::year{year}, std::chrono::month{unsigned(month)}, std::chrono::day{unsigned(day)}};
    if (!ymd.ok()) return badValues();
    std::int64_t local = localMicros();
    std::int64_t inDay = local - floorDiv(local, kDayMicros) * kDayMicros;
    std::int64_t newLocal = static_cast<std::int64_t>(sys_days{ymd}.time_since_epoch().count()) * kDayMicros + inDay;
    return setLocalMicros(newLocal);
}

// The clock's refusal comes with the cause its platform gives.
std::optional<ClockRefusal> ComputerClock::setLocalMicros(std::int64_t local) {
    const std::int64_t before = utc_.nowMicros();
    const int err = utc_.setMicros(local - zoneMicros_);
    if (err == 0) {
        lastStepMicros_ = local - zoneMicros_ - before;
        return std::nullopt;
    }
    return ClockRefusal{err, clockRefusalCause(err)};
}

}  // namespace synclok
