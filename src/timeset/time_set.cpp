// The time-set sequence, the report, the failure dump and the ending.
//
// The on-time mark is the line that follows the accepted time line: the
// values for the set are prepared before its read begins, and nothing but
// printing that line stands between its carriage return and the set.
#include "timeset/time_set.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "modem/line.h"
#include "shell/startup.h"
#include "shell/timing.h"
#include "timeset/local_date.h"
#include "timeset/numeric.h"
#include "timeset/time_signal.h"

namespace synclok {
namespace {

constexpr int kLineSilence = 30;

std::string computerDateText(Program& p) {
    ClockDate d = p.clock.date();
    return dateText(d.month, d.day, d.year);
}

std::string readOnTimeLine(Program& p) {
    State& st = p.state;
    std::string line = readModemLine(p, kLineSilence, st.redialsLeft, st.automaticMode, st.lineComplete);
    p.screen().print(line, true);
    return line;
}

// Why the operating system would not set the clock, in its own words.
std::string refusalReason(int err) {
    if (err == EPERM || err == EACCES) return "Setting the clock needs root or CAP_SYS_TIME";
    return {};
}

Next showFormulationFailure(Program& p, int osError = 0) {
    State& st = p.state;
    TimeSetValues& v = st.timeSet;
    ScreenBuffer& s = p.screen();
    setColours(s, st.colours.alert);
    s.print("Hours = " + v.localHourText, true);
    s.print("Mins  = " + st.signal.minuteText, true);
    s.print("Secs  = " + st.signal.secondText, true);
    s.print("Day   = " + numericText(v.dayOfMonth), true);
    s.print("Year  = " + numericText(v.year), true);
    s.print("Month = " + numericText(v.month), true);
    s.print("Time or Date Formulation Failed due to incorrect data", true);
    // The data may be fine: say so when the real cause is the permission.
    if (std::string reason = refusalReason(osError); !reason.empty()) s.print(reason, true);
    setColours(s, st.colours.normal);
    st.resultLine = "clock not set: time or date formulation failed";
    if (!refusalReason(osError).empty()) st.resultLine += " (" + refusalReason(osError) + ")";
    return endTimeSet(p);
}

// The counted wait to the start of the advanced minute, after hanging up.
void countdownToMinute(Program& p) {
    State& st = p.state;
    ScreenBuffer& s = p.screen();
    readOnTimeLine(p);
    p.closeAllFiles();
    int c = 60 - roundHalfEven(numericValue(st.signal.secondText));
    std::int32_t start = timeoutBase(p, c);
    std::int32_t deadline = start + c;
    int r = s.row(), k = s.column();
    printAt(s, r, k, "Communications Line Disconnected");
    printAt(s, r + 1 > kRows ? kRows : r + 1, k, "Seconds to TIME-SET ");
    int row = s.row(), k2 = s.column();
    for (;;) {
        double now = windowTime(start, timeOfDay(p));
        if (!(deadline > now)) break;
        char picture[16];
        std::snprintf(picture, sizeof picture, "%4.1f", deadline - now);
        printAt(s, row, k2, picture);
        p.idle();
    }
    st.signal.secondText = "00";
}

Next showTimeSetReport(Program& p, std::int64_t dayOfTimeSet) {
    State& st = p.state;
    TimeSetValues& v = st.timeSet;
    ScreenBuffer& s = p.screen();
    s.print("", true);
    if (p.modem.isOpen() && modemWaiting(p) > 0) flushModemInput(p);
    s.print("Computer time was:       " + v.lineAcceptedAt, true);
    s.print("Adjusted USNO time is:   " + v.timeText, true);
    s.print("Computer Time set to:    " + v.timeText, true);
    s.print("", true);
    setColours(s, st.colours.alert);
    s.print("Days & Dates Adjusted to Local Time", true);
    setColours(s, st.colours.normal);
    s.print("", true);
    s.print("Modified Julian Date is:" + numericText(static_cast<long long>(st.signal.mjd)), true);
    s.print("Day of this year is:    " + numericText(st.signal.dayOfYear), true);
    s.print("Computer Date was:    " + computerDateText(p), true);
    v.dateText = dateText(v);
    s.print("Adjusted USN Date is: " + v.dateText, true);
    // A local midnight that passed since the time was set belongs to the
    // date too: set the date the clock is on now, not the day before.
    std::int64_t midnightsPassed = p.clock.localDay() - dayOfTimeSet;
    std::chrono::sys_days setDay =
        std::chrono::sys_days{std::chrono::year{v.year} / v.month / v.dayOfMonth} + std::chrono::days{midnightsPassed};
    std::chrono::year_month_day ymd{setDay};
    int err = p.clock.setDate(int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())));
    if (err != 0) return showFormulationFailure(p, err);
    std::string setText = dateText(int(unsigned(ymd.month())), int(unsigned(ymd.day())), int(ymd.year()));
    s.print("Computer date set to: " + setText, true);
    s.beep();
    st.redialsLeft = 0;
    st.clockSet = true;
    char correction[32];
    std::snprintf(correction, sizeof correction, "%+.2f", st.correctionSeconds);
    st.resultLine = "clock set to " + v.timeText + " " + setText + " " + st.settings.timeStandardName +
                    " Time, correction " + correction + " s";
    return endTimeSet(p);
}

}  // namespace

Next setClockFromSignal(Program& p) {
    State& st = p.state;
    TimeSignal& sig = st.signal;
    TimeSetValues& v = st.timeSet;
    const bool countdown = st.settings.countdownDelay != 0;
    parseTimeSignal(v.timeSignalLine, sig);
    if (countdown) advanceOneMinute(sig);
    toLocalHour(sig, st.utcHourOffset, v);
    padLeadingBlank(sig.minuteText);
    padLeadingBlank(sig.secondText);
    if (!timeFieldsValid(v.localHourText, sig.minuteText, sig.secondText)) return showFormulationFailure(p);
    if (countdown) countdownToMinute(p);

    const int hour = roundHalfEven(numericValue(v.localHourText));
    const int minute = roundHalfEven(numericValue(sig.minuteText));
    const int second = roundHalfEven(numericValue(sig.secondText));
    v.timeText = v.localHourText + ":" + sig.minuteText + ":" + sig.secondText;
    if (st.settings.countdownDelay != -1) readOnTimeLine(p);

    // The setting moment.
    const std::int64_t before = p.clock.localMicros();
    const int err = p.clock.setTime(hour, minute, second);
    const std::int64_t after = p.clock.localMicros();
    if (err != 0) return showFormulationFailure(p, err);
    st.correctionSeconds = static_cast<double>(after - before) / kMicros;
    const std::int64_t dayOfTimeSet = p.clock.localDay();

    if (sig.dayOfYear <= 0) return showFormulationFailure(p);
    if (!convertToLocalDate(sig, st.utcHourOffset, v)) return showFormulationFailure(p);
    return showTimeSetReport(p, dayOfTimeSet);
}

Next endTimeSet(Program& p) {
    State& st = p.state;
    ScreenBuffer& s = p.screen();
    p.closeAllFiles();
    if (st.automaticMode) {
        s.resetTextArea();
        if (st.redialsLeft <= 0) endProgram(p, st.clockSet ? 0 : 1);
        --st.redialsLeft;
        timedWait(p, 2, true, 0);
        s.clear();
        return Next::CaptureReset;
    }
    s.print("", true);
    if (st.redialsLeft > 0) {
        --st.redialsLeft;
        s.clear();
        return Next::CaptureReset;
    }
    setColours(s, st.colours.highlight);
    s.print("       Disconnected        ");
    setColours(s, st.colours.normal);
    s.print("", true);
    setColours(s, st.colours.highlight);
    s.print("Press any key to continue..");
    setColours(s, st.colours.normal);
    s.print("", true);
    st.lastKey.clear();
    st.lastKey = waitForKey(p);
    s.resetTextArea();
    s.clear();
    printCentered(s, 12, "Housecleaning - Hang in There!!");
    return Next::StartupSequence;
}

}  // namespace synclok
