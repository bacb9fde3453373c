// A time service the program can call, described as data.
//
// Everything that differs between the services lives here: what the screens
// call it, what is dialed, the line's framing and speeds, which received
// line is a time line and its parse into the neutral TimeCode (time_code.h),
// where its on-time mark is and how late the service itself says it sends
// the mark, whether the mark is echoed, and the report's line on the
// delay; so the code of a call asks its Service instead of naming one.
//
// The Naval Observatory's is the default and the one every screen showed
// before a second service was added. NIST's answers at up to 9600 bit/s
// and measures the line's delay from the caller's echoes. PTB's sends the
// European telephone time code, the second beginning between the CR and
// the LF that end each line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/serial_port.h"
#include "service/legal_time.h"
#include "service/time_code.h"

namespace synclok {

// The texts that name the service. The title and the main screen name
// neither service and stay as they are.
struct ServiceTexts {
    std::string_view connectedBanner;   // row 1 while connected, 71 characters
    std::string_view dialingBox;        // in the dialing box
    std::string_view adjustedTimeLabel; // the report's time line, value after it
    std::string_view adjustedDateLabel; // the report's date line, value after it
};

// What is dialed in front of the service's number.
enum class DialPrefix {
    DialString,   // the settings' whole dial string (its command and the long-distance prefix)
    DialCommand,  // only the dial string's command, its first four characters (ATDT or ATDP)
};

// What a call is for.
enum class CallPurpose { TimeSet, Information };

struct Service {
    std::string_view name;  // as --service names it
    ServiceTexts texts;
    // What --service's help says of it: whose service it is, and after its
    // name anything a user should know when choosing it (or nothing).
    std::string_view owner;
    std::string_view note;

    // The numbers, as dialed after the prefix; an empty information number
    // means the service has none (key G cannot be served).
    DialPrefix dialPrefix;
    std::string_view timeNumber;
    std::string_view infoNumber;

    // The line: parity ('N' or 'E'), data and stop bits at any of the
    // speeds offered; the first speed is the default.
    char parity;
    int dataBits;
    int stopBits;
    std::span<const int> speeds;

    // A received line the time set can use (framing and damage tests
    // passed), and the driver's parse of a received line into what the
    // time set works on (nothing when it is not a time line). A line that
    // names a local time is judged by the legal time given; with none, by
    // the general form of its code alone, and its code says so.
    bool (*recognisesLine)(std::string_view line, const LegalTime* legalTime);
    std::optional<TimeCode> (*parseLine)(std::string_view line, const LegalTime* legalTime);
    // Whether the start of a line, before its carriage return, could still
    // become a time line; and the fewest characters a time line has before
    // its carriage return. Together they say, before any time line came,
    // how many bytes can come before one whose moment matters.
    bool (*mayBeginTimeLine)(std::string_view soFar);
    std::size_t shortestTimeLine;
    // The report's line on the delay a mark was corrected by, given the
    // delay the user entered; "" for none. Null when the service's marks
    // carry no delay of their own.
    std::string (*delayLine)(const TimeCode& code, std::optional<double> enteredLineDelaySeconds);
    MarkPlace markPlace;
    // The characters that make the mark: "*", or for NIST "*" by default
    // and "#" once the line delay was measured. For PTB the on-time marker
    // ('*' assumed delay, '#' measured) ends the line; the mark itself is
    // the CR->LF boundary after it.
    std::string_view markCharacters;
    // How late after the named second the service says its mark leaves.
    std::int64_t publishedMarkLagMicros;
    // Whether the caller echoes each mark back at once, so that the service
    // can measure the line's round trip.
    bool echoesMark;

    // Whose lines these are: the digits every dial of the time number ends
    // with, wherever it is dialled from (the number without its trunk or
    // international prefix), so that a --dial command is known as this
    // row's; and the legal time the laboratory's lines name beside UTC,
    // null for a service whose lines name none.
    std::string_view ownedDigits;
    const LegalTime* legalTime;

    // The driver's reading of a line, judged by this row's own legal time
    // (a call to its own number), or by that of numberOwner, the row that
    // owns the number dialled (null: no row owns it, and a local time the
    // line names cannot be checked).
    bool recognisesTimeLine(std::string_view line) const { return recognisesLine(line, legalTime); }
    bool recognisesTimeLine(std::string_view line, const Service* numberOwner) const;
    std::optional<TimeCode> parse(std::string_view line) const { return parseLine(line, legalTime); }
    std::optional<TimeCode> parse(std::string_view line, const Service* numberOwner) const;
    // ---- How long a call lasts and how long its lines are ----------------
    // The most bytes one line of the service holds before its carriage
    // return, greetings and headers included: a longer line is damage at
    // once, whatever else comes.
    std::size_t longestLine;
    // How long the service keeps a call, counted from the carrier: every
    // time-set call ends then (the program hangs up and judges what it has).
    int callLimitSeconds;
    // Whether the service itself publishes that limit (NIST's help text);
    // otherwise it is the program's own bound for the service.
    bool callLimitPublished;
    // The longest the service takes from the carrier to its first time
    // line, greeting included, as the marks a call asks for are fitted in.
    int secondsToFirstLine;
    // ---- How a mark belongs to its time line ----
    // A mark on a line of its own (MarkPlace::NextLine) closes the time line
    // before it only when that line ended less than this before the mark
    // (both as read) and no other mark came between; any other mark closes
    // nothing, and a time line no mark closes in time is left without one.
    // A mark in or at the end of its time line (the other places) is that
    // very line's and no other's: 0, nothing to pair.
    std::int64_t lineEndsBeforeItsMarkMicros;

    // A line that is the service's mark alone (one of the mark characters
    // and its carriage return), for a mark on the line after the time line.
    bool isMarkLine(std::string_view line) const;
    // Whether a mark line read at markRead closes the time line whose last
    // byte was read at lineEnd (monotonic microseconds): it came after it
    // and within lineEndsBeforeItsMarkMicros of it.
    bool markClosesLine(std::int64_t lineEnd, std::int64_t markRead) const;
    // The report's line on the delay, "" for none.
    std::string delayReportLine(const TimeCode& code, std::optional<double> enteredLineDelaySeconds) const;

    bool hasInfoNumber() const { return !infoNumber.empty(); }
    int defaultSpeed() const { return speeds.front(); }
    bool offersSpeed(int speed) const;
};

const Service& usnoService();
const Service& nistService();
const Service& ptbService();
// The default: the Naval Observatory.
const Service& defaultService();
// Every service, in the order --service lists them: the one registry.
std::span<const Service* const> allServices();
// The service --service names ("usno", "nist" or "ptb"); nothing for any other name.
const Service* findService(std::string_view name);
// The row a dial command reaches: the one whose owned digits end the
// command's digits; nothing when no row owns the number.
const Service* numberOwner(std::string_view dialCommand);
// The services' names with '|' between, as --service takes them: "usno|nist|ptb".
std::string serviceNames();
// Each service by its owner, name and note, the default marked, as one
// phrase: "the Naval Observatory's (usno, the default), NIST's (nist, ...) or ...".
std::string describeServices();

// The port's line parameters for the service at speed; nothing when the
// service does not offer that speed.
std::optional<LineParameters> lineParameters(const Service& service, int speed);

// The line parameters as the device string gives them after the device
// name ("1200,e,7,1,rs,cs,ds,asc" for the Naval Observatory's).
std::string deviceParameterText(const LineParameters& params);

// The dial command that reaches the service for purpose, from the settings'
// dial string; nothing when the service has no number for it.
std::optional<std::string> dialCommand(const Service& service, std::string_view dialString, CallPurpose purpose);

}  // namespace synclok
