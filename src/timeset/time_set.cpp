// The time-set sequence, the report, the failure dump and the ending.
//
// The on-time mark is the line that follows the accepted time line: the
// values for the set are prepared before its read begins, and nothing but
// printing that line stands between its carriage return and the set. Only
// the service's own mark sets the clock: a line end that a dropped carrier
// or noise brings arrives at no particular moment, and a clock set by it
// would be wrong while the report says it is right.
//
// The clock is set to the true time at the set, not to the whole second:
// the moment the mark's byte was read, plus the delays it is known to have
// had on its way (timeset/setting_moment.h), plus the monotonic time from
// that read to the set. The countdown to the next minute is timed the same
// way, from the mark's read, so it lands on the service's minute.
#include "timeset/time_set.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "modem/line.h"
#include "shell/ending.h"
#include "shell/text_forms.h"
#include "shell/timing.h"
#include "timeset/local_date.h"
#include "service/service.h"
#include "timeset/numeric.h"
#include "timeset/setting_moment.h"
#include "timeset/time_signal.h"

namespace synclok {
namespace {

constexpr int kLineSilence = 30;
constexpr std::string_view kOnTimeMark = "*\r";  // line feeds never reach a line

// ---- Screen texts -------------------------------------------------------
// All but the last are printed at the cursor, below the service's lines; a
// label's value follows it on its line.

// The dump of a line that could not be set: what was read of it.
constexpr std::string_view kHoursLabel = "Hours = ";
constexpr std::string_view kMinutesLabel = "Mins  = ";
constexpr std::string_view kSecondsLabel = "Secs  = ";
constexpr std::string_view kDayLabel = "Day   = ";
constexpr std::string_view kYearLabel = "Year  = ";
constexpr std::string_view kMonthLabel = "Month = ";
constexpr std::string_view kFormulationFailed = "Time or Date Formulation Failed due to incorrect data";

// The countdown: the second text on the row below the first, the seconds
// left after it.
constexpr std::string_view kLineDisconnected = "Communications Line Disconnected";
constexpr std::string_view kSecondsToTimeSet = "Seconds to TIME-SET ";

// The report of a set.
constexpr std::string_view kTimeWasLabel = "Computer time was:       ";
constexpr std::string_view kAdjustedTimeLabel = "Adjusted USNO time is:   ";
constexpr std::string_view kTimeSetLabel = "Computer Time set to:    ";
constexpr std::string_view kLocalDatesHeading = "Days & Dates Adjusted to Local Time";
constexpr std::string_view kJulianDateLabel = "Modified Julian Date is:";
constexpr std::string_view kDayOfYearLabel = "Day of this year is:    ";
constexpr std::string_view kDateWasLabel = "Computer Date was:    ";
constexpr std::string_view kAdjustedDateLabel = "Adjusted USN Date is: ";
constexpr std::string_view kDateSetLabel = "Computer date set to: ";

// The end of a time set the user started.
constexpr std::string_view kDisconnected = "       Disconnected        ";
constexpr std::string_view kPressAnyKey = "Press any key to continue..";
constexpr PlacedText kHousecleaning{12, kCentred, "Housecleaning - Hang in There!!"};

// One line of the dump or the report: its label, then its value.
void printLabelled(ScreenBuffer& s, std::string_view label, std::string_view value) {
    s.print(label);
    s.print(value, true);
}

std::string computerDateText(TimeSetCall c) {
    ClockDate d = c.shell.clock.date();
    return dateText(d.month, d.day, d.year);
}

// How the wait for the on-time mark ended.
enum class Mark { Received, NotAMark, Silence, Esc };

// What the set is timed from: a moment on the monotonic clock, and how far
// past the second to be set the service's time was at that moment.
struct SettingReference {
    std::int64_t monotonicMicros = 0;
    std::int64_t pastSecondMicros = 0;
};

struct MarkRead {
    Mark mark;
    SettingReference reference;  // when the mark was received
};

// The mark's delays on the call in progress: the line parameters it asked
// for, the speed the modem connected at, the delay the user entered, and
// the lag the service publishes for its mark.
MarkDelays callDelays(TimeSetCall c) {
    return markDelays(c.channel.lineParameters(), c.call.connectSpeed,
                      std::llround(c.shell.options.lineDelaySeconds * 1e6),
                      defaultService().publishedMarkLagMicros);
}

MarkRead readOnTimeMark(TimeSetCall c) {
    const ModemLine line = readCallLine(c, kLineSilence);
    c.shell.screen().print(line.text, true);
    if (line.escaped()) return {Mark::Esc, {}};
    if (line.silent()) return {Mark::Silence, {}};
    if (line.text != kOnTimeMark) return {Mark::NotAMark, {}};
    // The mark is the line's one character, read as line.first.
    return {Mark::Received, {line.first.monotonicMicros, markReadAfterSecond(callDelays(c))}};
}

// The countdown's figure: seconds left, rounded to tenths.
std::string countdownFigure(std::int64_t leftMicros) {
    char picture[16];
    std::snprintf(picture, sizeof picture, "%4.1f", static_cast<double>((leftMicros + 50'000) / 100'000) / 10);
    return picture;
}

// How long until the figure for leftMicros changes, or the countdown ends.
std::int64_t untilFigureChanges(std::int64_t leftMicros) {
    const std::int64_t tenths = (leftMicros + 50'000) / 100'000;
    return std::min(leftMicros, leftMicros - (tenths * 100'000 - 50'001));
}

// Back to the framing, which reads on for another line within its window:
// this one is not used and nothing has been set.
Next readOnForAnother(TimeSetCall c) {
    c.call.timeSignalLine.clear();
    return Next::TimeSignalFraming;
}

// Where a time set goes when its line could not be timed. Nothing has been
// set. A line that is not the mark loses only this time line.
Next notTimed(TimeSetCall c, Mark mark) {
    if (mark == Mark::Esc) return Next::StoppedByUser;
    if (mark == Mark::Silence) return Next::TimeSignalNotReceived;
    return readOnForAnother(c);
}

// The correction as the result line gives it, to a tenth of a millisecond;
// a step that rounds to nothing is "+0.0000", never "-0.0000".
std::string correctionText(double seconds) {
    double tenthsOfMs = std::round(seconds * 10'000);
    if (tenthsOfMs == 0) tenthsOfMs = 0;  // drops the sign of -0
    char text[32];
    std::snprintf(text, sizeof text, "%+.4f", tenthsOfMs / 10'000);
    return text;
}

// refusalCause: what the clock gave as the cause of its refusal, if any.
Next showFormulationFailure(TimeSetCall c, const std::string& refusalCause = {}) {
    TimeSetValues& v = c.timeSet.values;
    ScreenBuffer& s = c.shell.screen();
    setColours(s, c.shell.colours.alert);
    printLabelled(s, kHoursLabel, v.localHourText);
    printLabelled(s, kMinutesLabel, c.timeSet.signal.minuteText);
    printLabelled(s, kSecondsLabel, c.timeSet.signal.secondText);
    printLabelled(s, kDayLabel, numericText(v.dayOfMonth));
    printLabelled(s, kYearLabel, numericText(v.year));
    printLabelled(s, kMonthLabel, numericText(v.month));
    s.print(kFormulationFailed, true);
    // The data may be fine: say so when the clock named another cause.
    if (!refusalCause.empty()) s.print(refusalCause, true);
    setColours(s, c.shell.colours.normal);
    c.shell.ending.resultLine = "clock not set: time or date formulation failed";
    if (!refusalCause.empty()) c.shell.ending.resultLine += " (" + refusalCause + ")";
    return endTimeSet(c);
}

// Waits for the mark; when it came, hangs up and counts down to the start of
// the advanced minute of the service's time, on the monotonic clock from
// the mark's read. The figure is redrawn only when it changes, and the loop
// sleeps until then.
MarkRead countdownToMinute(TimeSetCall c) {
    ScreenBuffer& s = c.shell.screen();
    const MarkRead read = readOnTimeMark(c);
    if (read.mark != Mark::Received) return read;
    c.shell.closeAllFiles();
    const int seconds = 60 - roundHalfEven(numericValue(c.timeSet.signal.secondText));
    const std::int64_t deadline =
        read.reference.monotonicMicros + seconds * kMicros - read.reference.pastSecondMicros;
    int r = s.row(), k = s.column();
    printAt(s, r, k, kLineDisconnected);
    printAt(s, r + 1 > kRows ? kRows : r + 1, k, kSecondsToTimeSet);
    int row = s.row(), k2 = s.column();
    std::string shown;
    for (;;) {
        const std::int64_t left = deadline - monotonicMicros(c.shell);
        if (left <= 0) break;
        if (std::string figure = countdownFigure(left); figure != shown) {
            printAt(s, row, k2, figure);
            shown = std::move(figure);
        }
        c.shell.idleFor(untilFigureChanges(left));
    }
    c.timeSet.signal.secondText = "00";
    return {Mark::Received, {deadline, 0}};
}

// timeStepMicros: how far setting the time moved the clock.
Next showTimeSetReport(TimeSetCall c, std::int64_t dayOfTimeSet, std::int64_t timeStepMicros) {
    TimeSetValues& v = c.timeSet.values;
    ScreenBuffer& s = c.shell.screen();
    s.print("", true);
    if (c.channel.isOpen() && modemWaiting(c) > 0) flushModemInput(c);
    printLabelled(s, kTimeWasLabel, c.call.lineAcceptedAt);
    printLabelled(s, kAdjustedTimeLabel, v.timeText);
    printLabelled(s, kTimeSetLabel, v.timeText);
    s.print("", true);
    setColours(s, c.shell.colours.alert);
    s.print(kLocalDatesHeading, true);
    setColours(s, c.shell.colours.normal);
    s.print("", true);
    printLabelled(s, kJulianDateLabel, numericText(static_cast<long long>(c.timeSet.signal.mjd)));
    printLabelled(s, kDayOfYearLabel, numericText(c.timeSet.signal.dayOfYear));
    printLabelled(s, kDateWasLabel, computerDateText(c));
    v.dateText = dateText(v);
    printLabelled(s, kAdjustedDateLabel, v.dateText);
    // A local midnight that passed since the time was set belongs to the
    // date too: set the date the clock is on now, not the day before.
    std::int64_t midnightsPassed = c.shell.clock.localDay() - dayOfTimeSet;
    std::chrono::sys_days setDay =
        std::chrono::sys_days{std::chrono::year{v.year} / v.month / v.dayOfMonth} + std::chrono::days{midnightsPassed};
    std::chrono::year_month_day ymd{setDay};
    const std::int64_t beforeDate = c.shell.clock.localMicros();
    const auto refused = c.shell.clock.setDate(int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())));
    const std::int64_t afterDate = c.shell.clock.localMicros();
    if (refused) return showFormulationFailure(c, refused->cause);
    std::string setText = dateText(int(unsigned(ymd.month())), int(unsigned(ymd.day())), int(ymd.year()));
    printLabelled(s, kDateSetLabel, setText);
    s.beep();
    c.call.redialsLeft = 0;
    c.timeSet.clockSet = true;
    // The whole step, date and time: the time set alone keeps the date, so
    // across midnight or with a wrong date it is a day off.
    c.timeSet.correctionSeconds = static_cast<double>(timeStepMicros + (afterDate - beforeDate)) / kMicros;
    c.shell.ending.resultLine = "clock set to " + v.timeText + " " + setText + " " + c.settings.timeStandardName +
                    " Time, correction " + correctionText(c.timeSet.correctionSeconds) + " s";
    return endTimeSet(c);
}

}  // namespace

Next setClockFromSignal(TimeSetCall c) {
    TimeSignal& sig = c.timeSet.signal;
    TimeSetValues& v = c.timeSet.values;
    // Framing passes on any long line naming UTC. One with other bytes in
    // it is damaged, and a leap second cannot be set: the line of the next
    // second can.
    const std::string& line = c.call.timeSignalLine;
    if (!timeSignalCharactersOnly(line) || namesLeapSecond(line)) return readOnForAnother(c);
    // Any value but 0 is on: a hand-edited file may hold 1 rather than -1.
    const bool countdown = c.settings.countdownDelay != 0;
    parseTimeSignal(line, sig);
    // Judged as received: the minute advance would turn an hour 24 or a
    // day 367 into a plausible next day.
    const bool realInstant = namesRealInstant(sig);
    if (countdown) advanceOneMinute(sig);
    toLocalHour(sig, c.call.utcHourOffset, v);
    padLeadingBlank(sig.minuteText);
    padLeadingBlank(sig.secondText);
    // The whole line, date included, is checked before anything is set: a
    // line that cannot be set in full is not set at all.
    if (!realInstant || !timeFieldsValid(v.localHourText, sig.minuteText, sig.secondText))
        return showFormulationFailure(c);
    if (!convertToLocalDate(sig, c.call.utcHourOffset, v)) return showFormulationFailure(c);
    SettingReference reference;
    if (countdown) {
        const MarkRead read = countdownToMinute(c);
        if (read.mark != Mark::Received) return notTimed(c, read.mark);
        reference = read.reference;
    }

    const int hour = roundHalfEven(numericValue(v.localHourText));
    const int minute = roundHalfEven(numericValue(sig.minuteText));
    const int second = roundHalfEven(numericValue(sig.secondText));
    v.timeText = v.localHourText + ":" + sig.minuteText + ":" + sig.secondText;
    if (!countdown) {
        const MarkRead read = readOnTimeMark(c);
        if (read.mark != Mark::Received) return notTimed(c, read.mark);
        reference = read.reference;
    }

    // The setting moment.
    const std::int64_t before = c.shell.clock.localMicros();
    const std::int64_t past = reference.pastSecondMicros + (monotonicMicros(c.shell) - reference.monotonicMicros);
    const auto refused = c.shell.clock.setTime(hour, minute, second, past);
    const std::int64_t after = c.shell.clock.localMicros();
    if (refused) return showFormulationFailure(c, refused->cause);
    const std::int64_t dayOfTimeSet = c.shell.clock.localDay();
    return showTimeSetReport(c, dayOfTimeSet, after - before);
}

Next endTimeSet(TimeSetCall c) {
    ScreenBuffer& s = c.shell.screen();
    c.shell.closeAllFiles();
    if (c.call.automaticMode) {
        s.resetTextArea();
        if (c.call.redialsLeft <= 0) return endRun(c.shell, c.timeSet.clockSet ? 0 : 1);
        --c.call.redialsLeft;
        timedWait(c.shell, 2, true, 0);
        s.clear();
        return Next::CaptureReset;
    }
    s.print("", true);
    if (c.call.redialsLeft > 0) {
        --c.call.redialsLeft;
        s.clear();
        return Next::CaptureReset;
    }
    setColours(s, c.shell.colours.highlight);
    s.print(kDisconnected);
    setColours(s, c.shell.colours.normal);
    s.print("", true);
    setColours(s, c.shell.colours.highlight);
    s.print(kPressAnyKey);
    setColours(s, c.shell.colours.normal);
    s.print("", true);
    c.shell.lastKey.clear();
    c.shell.lastKey = waitForKey(c.shell);
    s.resetTextArea();
    s.clear();
    printPlaced(s, kHousecleaning);
    return Next::StartupSequence;
}

}  // namespace synclok
