// Fuzzes what happens to a received line on its way to the clock: the
// framing that picks a time-signal line, the Naval Observatory driver's
// parse, the minute advance, the local hour and the local date. A date that converts must lie in 1980
// to 2099, be a real calendar date, and be the day the (stepped) Modified
// Julian Date names by an independent reckoning with std::chrono.
//
// Input: one byte of options (bits 0-3 the time standard modulo 9, bit 4
// the countdown setting, bit 5 a carriage return after the line), then the
// line's bytes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "service/usno_line.h"
#include "settings/settings.h"
#include "timeset/local_date.h"
#include "timeset/numeric.h"
#include "timeset/time_signal.h"

using namespace synclok;

namespace {

// The Unix epoch, 1970-01-01, as a Modified Julian Date.
constexpr long kMjdOfUnixEpoch = 40587;

void checkDate(const TimeSignal& sig, const TimeSetValues& v) {
    using namespace std::chrono;
    FUZZ_CHECK(v.year >= 1980 && v.year <= 2099);
    const year_month_day claimed{year{v.year}, month{static_cast<unsigned>(v.month)},
                                 day{static_cast<unsigned>(v.dayOfMonth)}};
    FUZZ_CHECK(claimed.ok());
    // The MJD is a whole number in a float; the conversion steps it back
    // together with the day of the year, so it names the local day.
    const auto mjd = static_cast<long>(sig.mjd);
    FUZZ_CHECK(static_cast<float>(mjd) == sig.mjd);
    const year_month_day reckoned{sys_days{days{mjd - kMjdOfUnixEpoch}}};
    FUZZ_CHECK(reckoned == claimed);
    const auto dayOfYear = (sys_days{claimed} - sys_days{claimed.year() / January / 1}).count() + 1;
    FUZZ_CHECK(dayOfYear == sig.dayOfYear);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 256) return 0;
    const std::uint8_t options = data[0];
    std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
    if (options & 0x20) line.push_back('\r');
    // The driver's parse, as the framing of the time-set dialogue takes
    // it: a whole time line, each column in its place, or nothing.
    const std::optional<TimeCode> code = parseUsnoTimeCode(line);
    FUZZ_CHECK(code.has_value() == recognisesUsnoLine(line));
    if (!code) return 0;

    const auto offset =
        static_cast<std::int16_t>(kTimeStandards[(options & 0x0F) % kTimeStandards.size()].utcHourOffset());
    TimeSignal sig;
    TimeSetValues v;
    fillTimeSignal(*code, sig);
    if (options & 0x10) {
        advanceOneMinute(sig);
        FUZZ_CHECK(sig.minuteText.size() >= 2 && sig.secondText.size() >= 2);
    }
    toLocalHour(sig, offset, v);
    if (sig.utcHour >= 0 && sig.utcHour <= 24) {
        const double localHour = numericValue(v.localHourText);
        FUZZ_CHECK(localHour >= 0 && localHour <= 23);
    }
    if (!timeFieldsValid(v.localHourText, sig.minuteText, sig.secondText)) return 0;
    if (sig.dayOfYear <= 0) return 0;
    if (convertToLocalDate(sig, offset, v)) checkDate(sig, v);
    return 0;
}
