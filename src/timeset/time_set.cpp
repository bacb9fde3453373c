// The time-set sequence, the report, the failure dump and the ending.
//
// The service's driver takes the accepted line apart into a TimeCode, and
// the set works on that. A mark on the line that follows the accepted time
// line: the values for the set are prepared before its read begins, and
// nothing but printing that line stands between its carriage return and
// the set. A mark that ends the accepted line, or the boundary after its
// CR, has been read with it; on a service that measures the line from the
// caller's echoes the set waits a while for a measured mark. Only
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

#include "modem/call_service.h"
#include "modem/line.h"
#include "service/service.h"
#include "service/time_code.h"
#include "shell/ending.h"
#include "shell/text_forms.h"
#include "shell/timing.h"
#include "shell/waits.h"
#include "platform/runtime_error.h"
#include "timeset/local_date.h"
#include "timeset/mark_consensus.h"
#include "timeset/mark_run.h"
#include "timeset/mark_samples.h"
#include "timeset/sample_release.h"
#include "timeset/numeric.h"
#include "timeset/setting_moment.h"
#include "timeset/time_signal.h"

namespace synclok {
namespace {

using waits::kCalibrationWait;
using waits::kLineSilence;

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
constexpr std::string_view kTimeSetLabel = "Computer Time set to:    ";
constexpr std::string_view kLocalDatesHeading = "Days & Dates Adjusted to Local Time";
constexpr std::string_view kJulianDateLabel = "Modified Julian Date is:";
constexpr std::string_view kDayOfYearLabel = "Day of this year is:    ";
constexpr std::string_view kDateWasLabel = "Computer Date was:    ";
constexpr std::string_view kDateSetLabel = "Computer date set to: ";
// The adjusted time and date lines name the service: ServiceTexts.

// The end of a time set the user started.
constexpr std::string_view kDisconnected = "       Disconnected        ";
constexpr std::string_view kPressAnyKey = "Press any key to continue..";
constexpr PlacedText kHousecleaning{12, kCentred, "Housecleaning - Hang in There!!"};

// Before a step, when a time daemon keeps the clock: it will steer the
// clock back, and a feed is what it would take.
constexpr std::string_view kDaemonWarning =
    "Warning: a time daemon disciplines this clock and will fight the step; feed it with --chrony-sock instead";
constexpr std::string_view kHardwareClockNotSet = "Hardware clock not set: ";

// One line of the dump or the report: its label, then its value.
void printLabelled(ScreenBuffer& s, std::string_view label, std::string_view value) {
    s.print(label);
    s.print(value, true);
}

std::string computerDateText(TimeSetCall c) {
    ClockDate d = c.shell.clock.date();
    return dateText(d.month, d.day, d.year);
}

// How the wait for the on-time mark ended. ReadLate: the mark came, but
// its read was late by more than its burst can say.
enum class Mark { Received, NotAMark, ReadLate, Silence, Esc };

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

// A single mark read as pastSecondMicros after its second, from the bytes
// of its burst taken so far (stamps, the mark at `mark`). One whose bounds
// leave its arrival open by more than a millisecond past a character time
// is not used: a set from it would be off by an amount nobody knows, and
// the next second's mark may be read in time. A late read its burst put
// back is noted for the report.
MarkRead singleMark(TimeSetCall c, const std::vector<ByteTime>& stamps, std::size_t mark,
                    std::int64_t pastSecondMicros) {
    MarkArrival found;
    const ByteTime in = markArrivalIn(c, stamps, mark, found);
    if (found.unbounded) return {Mark::ReadLate, {}};
    c.timeSet.lateMarkNote = lateMarkNote(stamps[mark], found);
    return {Mark::Received, {in.monotonicMicros, pastSecondMicros}};
}

// The mark on the line after the time line whose code is code.
MarkRead readOnTimeMark(TimeSetCall c, const TimeCode& code) {
    const ModemLine line = readCallLine(c, kLineSilence);
    printReceived(c, line.text);
    if (line.escaped()) return {Mark::Esc, {}};
    // A lost carrier ends the call as the silence would, only sooner; so
    // does the end of the call at its service's limit.
    if (line.silent() || line.carrierLost() || line.callOver()) return {Mark::Silence, {}};
    // Line feeds never reach a line.
    if (!callService(c.shell.rules).isMarkLine(line.text)) return {Mark::NotAMark, {}};
    // The mark is the line's one character, then its carriage return: all
    // of its burst there is before the set, which cannot wait for the rest.
    const std::vector<ByteTime> burst = c.channel.stampsSince(c.channel.taken() - 2);
    // A mark that came too long after the line closes another second.
    if (burst.empty() || !markClosesAcceptedLine(c, burst[0])) return {Mark::NotAMark, {}};
    return singleMark(c, burst, 0, markPastMicros(c, code));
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
    c.state.timeSignalLine.clear();
    return Next::TimeSignalFraming;
}

// Where a time set goes when its line could not be timed. Nothing has been
// set. A line that is not the mark, or a mark read late, loses only this
// time line; a call that then brings no mark in time says why.
Next notTimed(TimeSetCall c, Mark mark) {
    if (mark == Mark::Esc) return Next::StoppedByUser;
    if (mark == Mark::Silence) return Next::TimeSignalNotReceived;
    if (mark == Mark::ReadLate) c.state.unusableMarks = kMarksReadLate;
    return readOnForAnother(c);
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
    if (!refusalCause.empty()) printAddedLine(s, refusalCause);
    setColours(s, c.shell.colours.normal);
    recordFailure(c.shell, "time or date formulation failed" + (refusalCause.empty() ? "" : " (" + refusalCause + ")"));
    return endTimeSet(c);
}

// Shows the countdown below the cursor and waits until deadline on the
// monotonic clock. The figure is redrawn only when it changes, and the loop
// sleeps until then.
void countDownTo(TimeSetCall c, std::int64_t deadline) {
    ScreenBuffer& s = c.shell.screen();
    int r = s.row(), k = s.column();
    printAt(s, r, k, kLineDisconnected);
    printAt(s, r + 1 > kRows ? kRows : r + 1, k, kSecondsToTimeSet);
    int row = s.row(), k2 = s.column();
    std::string shown;
    for (;;) {
        const std::int64_t left = deadline - monotonicMicros(c.shell);
        if (left <= 0) return;
        if (std::string figure = countdownFigure(left); figure != shown) {
            printAt(s, row, k2, figure);
            shown = std::move(figure);
        }
        c.shell.idleFor(untilFigureChanges(left));
    }
}

// Waits for the mark; when it came, hangs up and counts down to the start of
// the advanced minute of the service's time, on the monotonic clock from
// the mark's read.
// came: a mark that arrived with the time line itself.
MarkRead countdownToMinute(TimeSetCall c, const TimeCode& code, const std::optional<MarkRead>& came) {
    const MarkRead read = came ? *came : readOnTimeMark(c, code);
    if (read.mark != Mark::Received) return read;
    c.shell.closeAllFiles();
    const int seconds = 60 - roundHalfEven(numericValue(c.timeSet.signal.secondText));
    const std::int64_t deadline =
        read.reference.monotonicMicros + seconds * kMicros - read.reference.pastSecondMicros;
    countDownTo(c, deadline);
    c.timeSet.signal.secondText = "00";
    return {Mark::Received, {deadline, 0}};
}

// The result line on the screen. Without a screen the screen's lines are
// the log on standard error, and the result has its own line there or on
// standard output at the end: it stands once.
void showResult(TimeSetCall c) {
    if (!c.shell.rules.noScreen) c.shell.screen().print(c.shell.ending.resultLine(), true);
}

// A note for standard error once the terminal is back; a run without a
// screen has printed its lines there already.
void noteForStandardError(TimeSetCall c, std::string_view note) {
    if (c.shell.rules.noScreen) return;
    std::string& m = c.shell.ending.exitMessage;
    if (!m.empty()) m += "\n";
    m += "synclok: " + std::string(note);
}

void warnIfDisciplined(TimeSetCall c) {
    if (!c.peers.surroundings || !c.peers.surroundings->daemonDisciplines()) return;
    ScreenBuffer& s = c.shell.screen();
    setColours(s, c.shell.colours.alert);
    s.print(kDaemonWarning, true);
    setColours(s, c.shell.colours.normal);
    noteForStandardError(c, kDaemonWarning);
}

// After the clock was set in full: the hardware clock follows it, so that
// the next boot starts from the corrected time. Its failure leaves the set
// standing.
void copyToHardwareClock(TimeSetCall c) {
    if (!c.shell.rules.rtc || !c.peers.surroundings) return;
    try {
        c.peers.surroundings->writeHardwareClock(c.shell.clock.utc().nowMicros());
    } catch (const RuntimeError& e) {
        const std::string text = std::string(kHardwareClockNotSet) + e.cause();
        printAddedLine(c.shell.screen(), text);
        noteForStandardError(c, text);
    }
}

// An automatic set larger than --max-step is refused before it is made:
// a clock that far off, or a service that far wrong, needs a person.
bool refusedAsTooLarge(TimeSetCall c, double correctionSeconds) {
    const std::optional<double> limit = c.shell.rules.maxStepSeconds;
    if (!c.state.automaticMode || !limit || std::fabs(correctionSeconds) <= *limit) return false;
    recordFailure(c.shell, maxStepRefusal(correctionSeconds, *limit));
    c.shell.ending.result.correctionSeconds = correctionSeconds;
    ScreenBuffer& s = c.shell.screen();
    setColours(s, c.shell.colours.alert);
    showResult(c);
    setColours(s, c.shell.colours.normal);
    c.state.redialsLeft = 0;
    return true;
}

// The service's lines for the report: what its code adds, then the delay
// its mark was corrected by, when the service has anything to say of it.
std::vector<std::string> serviceReportLines(TimeSetCall c, const TimeCode& code) {
    std::vector<std::string> lines = code.reportLines;
    const std::string delay = callService(c.shell.rules).delayReportLine(code, c.shell.rules.lineDelaySeconds);
    if (!delay.empty()) lines.push_back(delay);
    return lines;
}

// timeStepMicros: how far setting the time moved the clock, as the clock
// took it. code: the line the set came from, whose service adds its lines.
Next showTimeSetReport(TimeSetCall c, std::int64_t dayOfTimeSet, std::int64_t timeStepMicros, const TimeCode& code) {
    const ServiceTexts& texts = callService(c.shell.rules).texts;
    TimeSetValues& v = c.timeSet.values;
    ScreenBuffer& s = c.shell.screen();
    s.print("", true);
    if (c.channel.isOpen() && modemWaiting(c) > 0) flushModemInput(c);
    printLabelled(s, kTimeWasLabel, c.state.lineAcceptedAt);
    printLabelled(s, texts.adjustedTimeLabel, v.timeText);
    printLabelled(s, kTimeSetLabel, v.timeText);
    s.print("", true);
    setColours(s, c.shell.colours.alert);
    s.print(kLocalDatesHeading, true);
    setColours(s, c.shell.colours.normal);
    s.print("", true);
    printLabelled(s, kJulianDateLabel, numericText(static_cast<long long>(c.timeSet.signal.mjd)));
    printLabelled(s, kDayOfYearLabel, numericText(c.timeSet.signal.dayOfYear));
    for (const std::string& extra : serviceReportLines(c, code)) s.print(extra, true);
    printLabelled(s, kDateWasLabel, computerDateText(c));
    v.dateText = dateText(v);
    printLabelled(s, texts.adjustedDateLabel, v.dateText);
    // A local midnight that passed since the time was set belongs to the
    // date too: set the date the clock is on now, not the day before.
    std::int64_t midnightsPassed = c.shell.clock.localDay() - dayOfTimeSet;
    std::chrono::sys_days setDay =
        std::chrono::sys_days{std::chrono::year{v.year} / v.month / v.dayOfMonth} + std::chrono::days{midnightsPassed};
    std::chrono::year_month_day ymd{setDay};
    const auto refused = c.shell.clock.setDate(int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())));
    if (refused) return showFormulationFailure(c, refused->cause);
    const std::int64_t dateStepMicros = c.shell.clock.lastStepMicros();
    std::string setText = dateText(int(unsigned(ymd.month())), int(unsigned(ymd.day())), int(ymd.year()));
    printLabelled(s, kDateSetLabel, setText);
    if (!c.timeSet.lateMarkNote.empty()) {
        setColours(s, c.shell.colours.alert);
        s.print(c.timeSet.lateMarkNote, true);
        setColours(s, c.shell.colours.normal);
        noteForStandardError(c, c.timeSet.lateMarkNote);
    }
    s.beep();
    c.state.redialsLeft = 0;
    c.timeSet.clockSet = true;
    // The whole step, date and time: the time set alone keeps the date, so
    // across midnight or with a wrong date it is a day off.
    c.timeSet.correctionSeconds = static_cast<double>(timeStepMicros + dateStepMicros) / kMicros;
    RunResult& result = c.shell.ending.result;
    result.outcome = RunOutcome::Set;
    result.correctionSeconds = c.timeSet.correctionSeconds;
    result.setTo = v.timeText + " " + setText + " " + c.settings.timeStandardName + " Time";
    copyToHardwareClock(c);
    return endTimeSet(c);
}

// An assumed mark while the service may still measure the line: the first
// one opens the wait, and until it closes the set reads on for a measured one.
bool waitingForMeasuredMark(TimeSetCall c) {
    if (!c.state.calibrationStart) c.state.calibrationStart = timeoutBase(c.shell, kCalibrationWait);
    const std::int32_t start = *c.state.calibrationStart;
    return start + kCalibrationWait > windowTime(start, timeOfDay(c.shell));
}


// After a set from several marks: the report's time and date, and the
// local day's counts beside them, all of one moment, the computer clock's now (to the
// nearest second). Marks that ran across midnight would otherwise pair the
// last mark's time with the first line's date. Returns that moment's local
// day, the one the date set starts from.
std::int64_t reportTheMomentOfTheSet(TimeSetCall c) {
    using namespace std::chrono;
    constexpr std::int64_t kDay = 86400;
    const auto floorDiv = [](std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); };
    const std::int64_t localSecond = floorDiv(c.shell.clock.localMicros() + kMicros / 2, kMicros);
    const std::int64_t localDay = floorDiv(localSecond, kDay);
    const std::int64_t inDay = localSecond - localDay * kDay;
    TimeSetValues& v = c.timeSet.values;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", int(inDay / 3600), int(inDay / 60 % 60), int(inDay % 60));
    v.timeText = text;
    const year_month_day local{sys_days{days{localDay}}};
    v.year = static_cast<std::int16_t>(int(local.year()));
    v.month = static_cast<std::int16_t>(unsigned(local.month()));
    v.dayOfMonth = static_cast<std::int16_t>(unsigned(local.day()));
    // The report gives the Julian date and the day of the year of the
    // local day, as the line's were stepped back to it.
    constexpr std::int64_t kMjdOfTheEpoch = 40587;
    c.timeSet.signal.mjd = static_cast<float>(localDay + kMjdOfTheEpoch);
    c.timeSet.signal.dayOfYear =
        static_cast<std::int16_t>((sys_days{local} - sys_days{local.year() / January / 1}).count() + 1);
    return localDay;
}

// The true UTC of the minute after a mark, which a countdown sets.
std::int64_t minuteAfter(const MarkSample& mark) {
    constexpr std::int64_t kMinute = 60 * kMicros;
    return (mark.trueMicros / kMinute + 1) * kMinute;
}

// With the marks taken: hangs up and counts down until the computer clock,
// corrected by offsetMicros, reaches the minute after the last mark. The
// wait runs on the monotonic clock: the deadline is moved onto it at once,
// as nothing sets the computer clock in between.
void countdownAfterMarks(TimeSetCall c, const MarkSample& lastMark, std::int64_t offsetMicros) {
    c.shell.closeAllFiles();
    const std::int64_t left = minuteAfter(lastMark) - offsetMicros - c.shell.clock.utc().nowMicros();
    countDownTo(c, monotonicMicros(c.shell) + left);
}

// The delay the marks were corrected by, for the run's result, and
// whether the service measured it when its marks carry a delay.
void recordDelay(TimeSetCall c, const TimeCode& code) {
    RunResult& r = c.shell.ending.result;
    r.lineDelaySeconds = lineDelayUsedSeconds(code, c.shell.rules.lineDelaySeconds);
    if (code.markKind != MarkKind::Published) r.calibrated = code.calibrated();
    r.localTimeChecked = code.localTimeChecked;
}

// What the marks of the call found, for the run's result: summary, the
// agreeing group's, and how many marks were weighed; utcMicros: true UTC of
// the last mark.
void recordMarks(TimeSetCall c, const SampleSummary& summary, std::int64_t utcMicros, const TimeCode& code) {
    RunResult& r = c.shell.ending.result;
    r.offsetSeconds = static_cast<double>(summary.medianMicros) / kMicros;
    r.marks = std::max(summary.judged, summary.count);
    r.marksUsed = summary.count;
    r.spreadMs = static_cast<double>(summary.spreadMicros) / 1000;
    r.utcMicros = utcMicros;
    recordDelay(c, code);
}

// A run that measures and sets nothing: the figures on the screen and as
// the result. Marks at a default advance are off by the line's delay
// minus that advance: the service's line on the delay says so.
Next reportMeasurement(TimeSetCall c, const TimeCode& code) {
    ScreenBuffer& s = c.shell.screen();
    const std::string delay = callService(c.shell.rules).delayReportLine(code, c.shell.rules.lineDelaySeconds);
    if (!delay.empty()) s.print(delay, true);
    RunResult& result = c.shell.ending.result;
    result.outcome =
        c.shell.rules.kind == RunKind::Query || c.peers.feeds.empty() ? RunOutcome::Measured : RunOutcome::Fed;
    showResult(c);
    c.timeSet.measured = true;
    c.state.redialsLeft = 0;
    return endTimeSet(c);
}

// Marks that gave no result: what the run would have done, and why not.
Next reportNoConsensus(TimeSetCall c, const Consensus& judged) {
    recordFailure(c.shell, noResultText(judged));
    ScreenBuffer& s = c.shell.screen();
    setColours(s, c.shell.colours.alert);
    showResult(c);
    setColours(s, c.shell.colours.normal);
    return endTimeSet(c);
}

// A set whose moment (the countdown's minute, or now) would lie past a
// leap second that the marks came before, or past a month's end where the
// service could not have announced one: nothing is set.
Next refusedAcrossLeapSecond(TimeSetCall c, const MarkSample& last) {
    Consensus acrossLeap;
    // Announced, or only possible where the service cannot announce one.
    acrossLeap.outcome = last.leapWarning != 0 ? Consensus::Outcome::LeapBeforeTheSet
                                               : Consensus::Outcome::LeapMayBeBeforeTheSet;
    return reportNoConsensus(c, acrossLeap);
}

// A feed that stopped taking samples, or that got none because every one
// had grown too old: the run fed nothing it can stand by. Another call
// would meet the same daemon: no redial.
Next notFed(TimeSetCall c, const std::string& cause) {
    recordFailure(c.shell, cause);
    showResult(c);
    c.state.redialsLeft = 0;
    return endTimeSet(c);
}

// After the verdict: the agreeing samples go to the feeds, each feed's
// spaced as it needs. The marks are all in, so nothing here has an echo to
// send back in time, and the line is hung up first: the call has nothing
// more to give while a single-slot feed takes a sample a second.
// Returns the cause when the run fed nothing.
std::optional<std::string> handOnSamples(TimeSetCall c, SampleRelease& release) {
    c.shell.closeAllFiles();
    try {
        for (;;) {
            const std::int64_t now = c.shell.clock.utc().nowMicros();
            const std::optional<std::int64_t> next = release.update(now);
            if (!next) break;
            c.shell.idleFor(std::max<std::int64_t>(*next - now, 1));
        }
    } catch (const RuntimeError& e) {
        // The feeds take each sample in turn, so the one that stopped has the fewest.
        int sent = release.toSend();
        for (std::size_t f = 0; f < c.peers.feeds.size(); ++f) sent = std::min(sent, release.sent(f));
        return e.cause() + " after " + std::to_string(sent) + " of " + std::to_string(release.toSend()) +
               " samples";
    }
    for (std::size_t f = 0; f < c.peers.feeds.size(); ++f)
        if (release.sent(f) == 0 && release.tooOld(f) > 0)
            return std::to_string(release.tooOld(f)) + (release.tooOld(f) == 1 ? " sample" : " samples") +
                   " too old to send to " + c.peers.feeds[f]->name();
    return std::nullopt;
}

// Several marks, or a run that only measures: the marks first, then their
// judgement reported, handed on, or set at the last mark (after the
// countdown, at the minute that follows it).
// accepted: the accepted line's code.
Next setFromMarks(TimeSetCall c, const TimeCode& accepted, bool countdown) {
    const bool measureOnly = c.shell.rules.measuresOnly();
    const int wanted = c.shell.rules.marksPerCall;
    MarkRun run;
    {
        const RealtimeHold untilTheMarksAreIn(c.shell.realtime);
        run = takeMarks(c, accepted, wanted);
    }
    if (run.end == MarksEnd::Esc) return Next::StoppedByUser;
    // The call ended under the run: what it had is not a run of marks.
    if (run.end == MarksEnd::CarrierLost) return Next::TimeSignalNotReceived;
    const Consensus judged =
        judgeMarks(run.samples, {.asked = wanted,
                                 .leapsAnnounced = accepted.leapWarning.has_value(),
                                 .leapSecondBefore = run.leapSecondBefore});
    // Marks that agree while the lines between them are out of order
    // closed lies that agree: nothing comes of the run.
    if (judged.agreed() && run.linesOutOfStep) {
        Consensus damaged;
        damaged.outcome = Consensus::Outcome::LinesOutOfStep;
        return reportNoConsensus(c, damaged);
    }
    if (!judged.agreed()) {
        // A call that ended before its marks could agree is a call that
        // brought no time; one whose marks all came and disagree says so.
        if (run.samples.empty() || (run.taken() < wanted && judged.outcome == Consensus::Outcome::Disagree))
            return Next::TimeSignalNotReceived;
        return reportNoConsensus(c, judged);
    }
    const SampleSummary& summary = judged.summary;
    const TimeCode& last = run.lastCode ? *run.lastCode : accepted;
    if (!c.peers.feeds.empty()) {
        SampleRelease release(c.peers.feeds, run.samples, judged.members);
        const std::optional<std::string> cause = handOnSamples(c, release);
        for (std::size_t f = 0; f < c.peers.feeds.size(); ++f)
            c.shell.ending.result.feeds.push_back({c.peers.feeds[f]->name(), release.sent(f), release.tooOld(f)});
        if (cause) return notFed(c, *cause);
    }
    // The result names the second of the last mark it was made from.
    recordMarks(c, summary, run.samples[judged.members.back()].namedMicros, last);
    c.shell.ending.result.marksUnpaired = run.unpaired;
    if (measureOnly) return reportMeasurement(c, last);

    // The set's moment is on the marks' side of any leap second: the
    // countdown's minute, or now, when the run read on past its last mark
    // (lines that came damaged) into another month.
    if (countdown && leapSecondMayFallBefore(minuteAfter(run.samples.back()), run.samples.back(),
                                             accepted.leapWarning.has_value()))
        return refusedAcrossLeapSecond(c, run.samples.back());
    if (!countdown && leapSecondMayFallBefore(c.shell.clock.utc().nowMicros() + summary.medianMicros,
                                              run.samples[judged.members.back()], accepted.leapWarning.has_value()))
        return refusedAcrossLeapSecond(c, run.samples[judged.members.back()]);
    if (countdown) countdownAfterMarks(c, run.samples.back(), summary.medianMicros);
    if (refusedAsTooLarge(c, static_cast<double>(summary.medianMicros) / kMicros)) return endTimeSet(c);
    warnIfDisciplined(c);
    const auto refused = c.shell.clock.stepBy(summary.medianMicros);
    if (refused) return showFormulationFailure(c, refused->cause);
    const std::int64_t stepMicros = c.shell.clock.lastStepMicros();
    const std::int64_t dayOfSet = reportTheMomentOfTheSet(c);
    return showTimeSetReport(c, dayOfSet, stepMicros, last);
}

}  // namespace

Next setClockFromSignal(TimeSetCall c) {
    TimeSignal& sig = c.timeSet.signal;
    TimeSetValues& v = c.timeSet.values;
    // A damaged line, or one naming a leap second, cannot be set: the line
    // of the next second can.
    const std::string& line = c.state.timeSignalLine;
    std::optional<TimeCode> parsed = callService(c.shell.rules).parse(line, callNumberOwner(c.shell.rules, c.state));
    if (!parsed || parsed->namesLeapSecond()) return readOnForAnother(c);
    const TimeCode code = asMeasuredOnThisCall(c, *parsed);
    if (code.markKind == MarkKind::Assumed && callService(c.shell.rules).echoesMark && waitingForMeasuredMark(c))
        return readOnForAnother(c);
    fillTimeSignal(code, sig);
    // Any value but 0 is on: a hand-edited file may hold 1 rather than -1.
    // A run that sets nothing has no minute to wait for.
    const bool countdown = c.settings.countdownDelay != 0 && !c.shell.rules.measuresOnly();
    const std::int64_t namedUtc = namedUtcMicros(sig);
    // Judged as received: the minute advance would turn an hour 24 or a
    // day 367 into a plausible next day.
    const bool realInstant = namesRealInstant(sig);
    if (countdown) advanceOneMinute(sig);
    toLocalHour(sig, c.state.utcHourOffset, v);
    // The whole line, date included, is checked before anything is set: a
    // line that cannot be set in full is not set at all.
    if (!realInstant || !timeFieldsValid(v.localHourText, sig.minuteText, sig.secondText))
        return showFormulationFailure(c);
    if (!convertToLocalDate(sig, c.state.utcHourOffset, v)) return showFormulationFailure(c);
    if (c.shell.rules.marksPerCall > 1 || c.shell.rules.measuresOnly())
        return setFromMarks(c, code, countdown);
    // The countdown's minute on the mark's side of any leap second.
    const MarkSample mark{.trueMicros = namedUtc, .namedMicros = namedUtc, .leapWarning = code.leapWarning.value_or(0)};
    if (countdown && leapSecondMayFallBefore(namedUtc + 60 * kMicros, mark, code.leapWarning.has_value()))
        return refusedAcrossLeapSecond(c, mark);
    // Said before the wait for the mark, so that nothing but the set
    // follows the mark.
    warnIfDisciplined(c);
    // A mark that ended the line, or the boundary after its CR, was read with
    // it; the boundary is the CR's stop bit, in as the CR is. Either ends
    // the burst taken before the set, which bounds it from below.
    std::optional<MarkRead> lineMark;
    if (code.markPlace != MarkPlace::NextLine) {
        const std::vector<ByteTime> stamps = acceptedLineBurst(c);
        lineMark = singleMark(c, stamps, stamps.size() - 1, markPastMicros(c, code));
        if (lineMark->mark != Mark::Received) return notTimed(c, lineMark->mark);
    }
    RealtimeHold untilTheSet(c.shell.realtime);
    SettingReference reference;
    if (countdown) {
        const MarkRead read = countdownToMinute(c, code, lineMark);
        if (read.mark != Mark::Received) return notTimed(c, read.mark);
        reference = read.reference;
    }

    const int hour = roundHalfEven(numericValue(v.localHourText));
    const int minute = roundHalfEven(numericValue(sig.minuteText));
    const int second = roundHalfEven(numericValue(sig.secondText));
    v.timeText = v.localHourText + ":" + sig.minuteText + ":" + sig.secondText;
    if (!countdown) {
        const MarkRead read = lineMark ? *lineMark : readOnTimeMark(c, code);
        if (read.mark != Mark::Received) return notTimed(c, read.mark);
        reference = read.reference;
    }

    // The step this set makes, date and time, judged before it is made.
    const std::int64_t target =
        (static_cast<std::int64_t>(
             std::chrono::sys_days{std::chrono::year{v.year} / std::chrono::month{unsigned(v.month)} /
                                  std::chrono::day{unsigned(v.dayOfMonth)}}
                 .time_since_epoch()
                 .count()) *
             86400 +
         hour * 3600 + minute * 60 + second) *
            kMicros +
        reference.pastSecondMicros + (monotonicMicros(c.shell) - reference.monotonicMicros);
    if (refusedAsTooLarge(c, static_cast<double>(target - c.shell.clock.localMicros()) / kMicros))
        return endTimeSet(c);

    // The setting moment.
    const std::int64_t past = reference.pastSecondMicros + (monotonicMicros(c.shell) - reference.monotonicMicros);
    const auto refused = c.shell.clock.setTime(hour, minute, second, past);
    untilTheSet.release();
    if (refused) return showFormulationFailure(c, refused->cause);
    const std::int64_t timeStepMicros = c.shell.clock.lastStepMicros();
    RunResult& result = c.shell.ending.result;
    result.offsetSeconds = static_cast<double>(timeStepMicros) / kMicros;
    result.marks = result.marksUsed = 1;
    result.utcMicros = namedUtc + (countdown ? 60 * kMicros : 0);
    recordDelay(c, code);
    const std::int64_t dayOfTimeSet = c.shell.clock.localDay();
    return showTimeSetReport(c, dayOfTimeSet, timeStepMicros, code);
}

Next endTimeSet(TimeSetCall c) {
    ScreenBuffer& s = c.shell.screen();
    c.shell.closeAllFiles();
    if (c.state.automaticMode) {
        s.resetTextArea();
        if (c.state.redialsLeft <= 0) return endRun(c.shell, c.timeSet.clockSet || c.timeSet.measured ? 0 : 1);
        --c.state.redialsLeft;
        timedWait(c.shell, waits::kRedialPause, true, 0);
        s.clear();
        return Next::CaptureReset;
    }
    s.print("", true);
    if (c.state.redialsLeft > 0) {
        --c.state.redialsLeft;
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
