// The NIST time code line, taken apart.
//
// Once a second the service sends
//     JJJJJ YR-MO-DA HH:MM:SS TT L DUT1 msADV UTC(NIST) OTM
// e.g. "60340 24-01-17 20:15:26 00 0 -.1 045.0 UTC(NIST) *". The line names
// the instant of its own OTM, the character that ends it: "*" while the
// service sends the mark msADV early by default, "#" once it has measured
// the round trip from the caller's echoes and advances the mark by half of
// it. The date is the MJD's; the two-digit date beside it only checks it.
// Every field has a fixed width, so a line that does not have exactly this
// shape was damaged on the way and is not used.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "service/time_code.h"

namespace synclok {

// What a line says, checked.
struct NistTimeCode {
    int mjd = 0;
    // The UTC date, from the MJD.
    int year = 0;
    int month = 0;
    int day = 0;
    // UTC time at the OTM. Second 60 only at 23:59 on a month's last day,
    // and not with a second taken away announced; its flag is 0 or 1.
    int hour = 0;
    int minute = 0;
    int second = 0;
    // US daylight-saving state: 00 standard time, 50 daylight time, counting
    // down through the month of a change (1 or 51 on the day itself).
    int dstCode = 0;
    // 0 none, 1 a second added at the end of the month, 2 one taken away.
    int leapWarning = 0;
    int dut1Tenths = 0;       // UT1 - UTC in tenths of a second, signed
    double advanceMs = 0;     // how early the OTM was sent
    char mark = '*';          // the OTM: '*' or '#'

    // The mark was advanced by the measured delay, not the default.
    bool calibrated() const { return mark == '#'; }
    // +1 or -1 for an announced leap second, else 0.
    int leapSecond() const;
    // A second that no clock here can be set to.
    bool namesLeapSecond() const { return second == 60; }
};

// The line (a trailing CR or LF allowed) taken apart; nothing when it is not
// of the NIST form or names no real instant: a field of the wrong width or
// characters, an unknown leap code or OTM, a time out of range, an advance
// beyond 500 ms, or a two-digit date that is not the MJD's.
std::optional<NistTimeCode> parseNistLine(std::string_view line);

// True when the line is a NIST time code line a time set can use.
bool recognisesNistLine(std::string_view line);
// Whether a line's first characters (no carriage return yet) fit the form
// so far, so that the line may still become a time line.
bool mayBeginNistLine(std::string_view soFar);
// The characters of a time line before its carriage return, the OTM last.
inline constexpr std::size_t kNistLineLength = 50;

// The one-way line delay a "*" mark is taken to have had when the user
// entered none: the service's own default advance.
inline constexpr double kNistDefaultLineDelaySeconds = 0.045;
// The longest advance a line may name (msADV); one beyond it is damage.
inline constexpr double kNistMostAdvanceMs = 500;

// What the set adds to the time the line names, in seconds, at the arrival
// of its OTM. A "#" mark already arrives on time: nothing (an entered line
// delay would be counted twice). A "*" mark was sent msADV early for a line
// whose one-way delay is msADV: the difference between the delay assumed
// (the user's, else the default's 45 ms) and msADV is added, so a service
// that advances its "*" by other than 45 ms does not move the clock by the
// difference.
double nistMarkCorrection(const NistTimeCode& code, std::optional<double> lineDelaySeconds);

// The code as the time set takes it: the mark ends the line, assumed at
// the default advance or measured, and the report's lines beside it.
TimeCode nistTimeCode(const NistTimeCode& code);
// The driver's parse: the line taken apart, as a TimeCode.
std::optional<TimeCode> parseNistTimeCode(std::string_view line);

}  // namespace synclok
