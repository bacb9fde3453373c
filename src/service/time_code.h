// What a time line says, in terms common to every service.
//
// Each driver parses its own lines into a TimeCode; the time set, the run
// of marks and the report work on it alone, so that they need not know
// which service sent the line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace synclok {

// Where the on-time mark of a time line is.
enum class MarkPlace {
    NextLine,   // the line after the time line, a mark alone on its line
    EndOfLine,  // the last character of the time line itself
    // The boundary between the CR that ends the time line and the LF after
    // it: the CR's stop bit ends as the named second begins.
    LineBoundary,
};

// What the mark's timing rests on.
enum class MarkKind {
    Published,  // the service sends it at a lag it publishes
    Assumed,    // sent early for a line delay the service assumed
    Measured,   // sent early by the line delay the service measured
};

struct TimeCode {
    // The UTC second the line names: its Modified Julian Date, the day of
    // the year and the time of day. Second 60 is an inserted leap second.
    // A driver that checks its line refuses any instant that does not
    // exist; one that reads columns only (the Naval Observatory's) leaves
    // that to the time set, which reports such a line as unusable.
    int mjd = 0;
    int dayOfYear = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    MarkPlace markPlace = MarkPlace::NextLine;
    MarkKind markKind = MarkKind::Published;
    // How early the service sent the mark for the line's delay (assumed or
    // measured marks), and the one-way delay this program takes for an
    // assumed mark when the user entered none.
    std::int64_t advanceMicros = 0;
    std::int64_t defaultLineDelayMicros = 0;

    // +1 or -1 for a leap second announced, 0 for none; nothing when the
    // service's line carries no warning.
    std::optional<int> leapWarning;
    int dut1Tenths = 0;            // UT1 - UTC in tenths of a second, signed
    std::string summerTimeNotice;  // the service's own word on summer time, as shown
    // The lines the report adds after the day of the year.
    std::vector<std::string> reportLines;
    // Whether the local time the line names was judged by the legal time
    // of the laboratory that owns the number dialled (false: the number is
    // none's, and only the code's own form was checked); nothing when the
    // line names no local time.
    std::optional<bool> localTimeChecked;

    // The mark was advanced by the delay the service measured.
    bool calibrated() const { return markKind == MarkKind::Measured; }
    bool namesLeapSecond() const { return second == 60; }
};

// What the set adds, in seconds, to the time the line names at the
// arrival of an assumed or measured mark. A measured mark already came on
// time: nothing (an entered line delay would be counted twice). An assumed
// one was sent early for a line of its advance: the difference between the
// delay taken (entered, else the code's default) and that advance. A
// published mark: the entered delay, as nothing else is known of the line.
double markCorrectionSeconds(const TimeCode& code, std::optional<double> enteredLineDelaySeconds);

// The one-way delay the mark was corrected by, for the run's result: the
// service's advance when it measured it or nothing was entered, else the
// entered one (published marks: the entered one, 0 for none).
double lineDelayUsedSeconds(const TimeCode& code, std::optional<double> enteredLineDelaySeconds);

}  // namespace synclok
