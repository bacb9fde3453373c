// The European telephone time code (PTB and the other laboratories that
// send it), taken apart.
//
// Once a second the service sends 80 ASCII characters: 78 of code, the
// on-time marker last among them, then CR and LF. The second begins at the
// transition from the CR to the LF, and what the line says is valid for
// the second that begins then. The line names both the local time of the
// service's country and UTC (to the minute; the seconds are the local
// time's), so each checks the other; the MJD checks the UTC date.
//
// The columns, numbered from 0 as the laboratory numbers them, come from
// PTB's description "The European telephone time code"
// (www.ptb.de/cms/en/ptb/fachabteilungen/abt4/fb-44/ag-442/dissemination-of-legal-time/
// dissemination-of-time-via-the-public-telephone-network/the-european-telephone-time-code.html)
// and the column-numbered sample line of the European Automated Computer
// Time Services page (ntp.org/documentation/drivers/tf582_4,
// "1995-01-23 20:58:51 MEZ 10402303260219950123195849740+40000500 *").
// That sample lost its runs of blanks in print, so the widths below are
// its fields counted out to the 78 characters the code has: the local
// time's name has 5 columns, the text 14 and the marker is column 77.
//
//   col width  field
//    0   4  A  local year          4   '-'
//    5   2  B  local month         7   '-'
//    8   2  C  local day          10   blank
//   11   2  D  local hour
//   13   1  E  ':', or 'A' / 'B' for the first / second of the two hours
//              that repeat at the change from summer time
//   14   2  F  minute             16   ':'
//   17   2  G  second (60 in an inserted leap second)
//   19   1     blank
//   20   5  H  name of the local time ("MEZ", "MESZ"), blanks after it
//   25   1  I  day of the week, 1 Monday ... 7 Sunday (ISO 8601)
//   26   2  J  calendar week (ISO 8601)
//   28   3  K  day of the year
//   31   2  L  month  } of the next change between standard and summer
//   33   2  M  day    } time, its hour in the local time then in force;
//   35   2  N  hour   } "000000" where the zone has no change
//   37   4  O  UTC year
//   41   2  P  UTC month
//   43   2  Q  UTC day
//   45   2  R  UTC hour
//   47   2  S  UTC minute
//   49   5  T  Modified Julian Date of the UTC day
//   54   2  U  DUT1: its sign and tenths of a second
//   56   1  V  a leap second announced: '+' or '-', "0" or blank for none,
//   57   2       and the month at whose end it falls ("00" or blanks: none)
//   59   3  W  signal delay in milliseconds (assumed or measured)
//   62   1  X  sequence number of the additional text piece (digit or blank)
//   63  14  Y  additional text: a message sent piece by piece over the lines
//   77   1  Z  on-time marker: '*' the delay is assumed, '#' it was measured
//   78      CR, 79 LF: the second begins between them
//
// The signal delay: the service sends the line that much early so that the
// CR->LF transition reaches the caller on the second, over a line of that
// one-way delay; '#' when it measured the delay, '*' when it assumed it.
// Neither description gives the caller's part of a measuring exchange, so
// this program only listens (one-way): a measured delay is the service's,
// an assumed one is replaced by the user's entered line delay when there
// is one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "service/legal_time.h"
#include "service/time_code.h"

namespace synclok {

// What a line says, checked.
struct PtbTimeCode {
    // The local date and time as sent.
    int localYear = 0;
    int localMonth = 0;
    int localDay = 0;
    int localHour = 0;
    int localMinute = 0;
    char hourMark = ':';  // ':', or 'A' / 'B' in the repeated hours
    std::string zone;     // the local time's name, its blanks cut ("" when unnamed)
    int localMinusUtcMinutes = 0;
    int dayOfWeek = 0;    // 1 Monday ... 7 Sunday
    int week = 0;
    int dayOfYear = 0;
    // The next change of the local time; month 0 when the zone has none.
    int changeMonth = 0;
    int changeDay = 0;
    int changeHour = 0;
    // UTC at the second the line is valid for.
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int mjd = 0;
    int dut1Tenths = 0;   // UT1 - UTC in tenths of a second, signed
    int leapSecond = 0;   // +1 or -1 announced, else 0
    int leapMonth = 0;    // the month at whose end it falls, 0 for none
    int delayMs = 0;      // the delay the service sent the line early by
    char sequence = ' ';  // the text piece's number
    std::string text;     // the 14 characters of additional text, as sent
    char mark = '*';

    // The service measured the delay it sent the line early by.
    bool measured() const { return mark == '#'; }
    // A second that no clock here can be set to.
    bool namesLeapSecond() const { return second == 60; }
};

// The line's length without its CR LF, the on-time marker last.
inline constexpr std::size_t kPtbCodeLength = 78;

// The line (a trailing CR, LF or both allowed) taken apart; nothing when it
// is not of the form above or its fields disagree: a character out of
// place, a date or time out of range, an MJD that is not the UTC date's, a
// day of the week, week or day of the year that is not the local date's, a
// known zone name with another offset, any other name with an offset that
// is not a whole quarter hour within 14 hours, an 'A' hour outside summer
// time or a 'B' hour in it, or a second 60 that is not an announced leap
// second at the end of a UTC month.
std::optional<PtbTimeCode> parsePtbLine(std::string_view line);

// The same, and its local time the laboratory's legal time for the instant
// its UTC fields name: nothing when the zone's name, its offset or the
// hour's mark is not (an 'A' or 'B' outside the hour that repeats, a
// summer time in winter, a name the laboratory does not send).
std::optional<PtbTimeCode> parsePtbLine(std::string_view line, const LegalTime& legalTime);

// True when the line is a European time code line a time set can use: by
// its general form alone, or judged by a laboratory's legal time as well.
bool recognisesPtbLine(std::string_view line);
bool recognisesPtbLine(std::string_view line, const LegalTime* legalTime);
// Whether a line's first characters (no carriage return yet) fit the form
// so far, so that the line may still become a time line.
bool mayBeginPtbLine(std::string_view soFar);

// What the set adds, in seconds, to the time the line names at the
// CR->LF transition's arrival. A measured delay already brought it on
// time: nothing. An assumed one did so for a line of that delay: with the
// user's entered delay the difference is added; without one nothing is
// known better.
double ptbMarkCorrection(const PtbTimeCode& code, std::optional<double> lineDelaySeconds);

// The code as the time set takes it: the mark at the CR->LF boundary,
// sent early by the line's delay field, assumed or measured as the marker
// says; the report's lines beside it (the delay's own line aside, as it
// depends on what the user entered).
TimeCode ptbTimeCode(const PtbTimeCode& code);
// The driver's parse: the line taken apart, as a TimeCode; judged by the
// laboratory's legal time when one is given, else by the general form
// alone, the code then saying that its local time was not checked (and
// its report lines too).
std::optional<TimeCode> parsePtbTimeCode(std::string_view line, const LegalTime* legalTime);

}  // namespace synclok
