// The services the program can call.
#include "service/service.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "service/nist_line.h"
#include "service/nist_report.h"
#include "service/ptb_line.h"
#include "service/ptb_report.h"
#include "service/usno_line.h"

namespace synclok {
namespace {

constexpr std::array<int, 1> kUsnoSpeeds{1200};
constexpr std::array<int, 4> kNistSpeeds{1200, 2400, 4800, 9600};
// V.22, full duplex.
constexpr std::array<int, 1> kPtbSpeeds{1200};

// The device string's handshake and text-mode options after the framing.
constexpr std::string_view kDeviceOptions = ",rs,cs,ds,asc";
// ATDT or ATDP: the part of the dial string that is the command.
constexpr std::size_t kDialCommandLength = 4;

// The lines of a call: the longest line any of the services sends (NIST's
// header lines and PTB's code are under it), and how long a service takes
// from the carrier to its first time line at most (NIST's greeting at 1200
// bit/s is five lines and a pause of a second).
constexpr std::size_t kLongestGreetingLine = 80;
constexpr int kSecondsToFirstLine = 5;
// A service that publishes no limit is kept as long as its largest
// --samples (60 marks) needs, with its greeting and a few lost lines.
constexpr int kUnpublishedCallLimitSeconds = 90;

constexpr Service kUsno{
    .name = "usno",
    .texts = {.connectedBanner = "******************  Connected to US Naval Observatory *****************",
              .dialingBox = "Dialing U.S. Naval Observatory",
              .adjustedTimeLabel = "Adjusted USNO time is:   ",
              .adjustedDateLabel = "Adjusted USN Date is: "},
    .owner = "the Naval Observatory's",
    .note = "",
    .dialPrefix = DialPrefix::DialString,
    .timeNumber = "7621594",
    .infoNumber = "6530018",
    .parity = 'E',
    .dataBits = 7,
    .stopBits = 1,
    .speeds = kUsnoSpeeds,
    // The Naval Observatory's and NIST's lines name no local time.
    .recognisesLine = [](std::string_view line, const LegalTime*) { return recognisesUsnoLine(line); },
    .parseLine = [](std::string_view line, const LegalTime*) { return parseUsnoTimeCode(line); },
    .mayBeginTimeLine = mayBeginUsnoLine,
    .shortestTimeLine = kUsnoLineLength,
    .delayLine = nullptr,
    .markPlace = MarkPlace::NextLine,
    .markCharacters = "*",
    .publishedMarkLagMicros = 1700,
    .echoesMark = false,
    // Area code 202 and the number, as the default dial string ATDT1202 dials them.
    .ownedDigits = "2027621594",
    .legalTime = nullptr,
    // Its time line is 20 characters; a greeting line fits in a screen's
    // 80 columns. It publishes no limit: a minute and a half holds the
    // most marks --samples may ask for.
    .longestLine = kLongestGreetingLine,
    .callLimitSeconds = kUnpublishedCallLimitSeconds,
    .callLimitPublished = false,
    .secondsToFirstLine = kSecondsToFirstLine,
    // The "*" follows its time line within the second it marks.
    .lineEndsBeforeItsMarkMicros = 1'000'000,
};

constexpr Service kNist{
    .name = "nist",
    .texts = {.connectedBanner = "******************  Connected to NIST Time Service  *******************",
              .dialingBox = "Dialing NIST Time Service",
              .adjustedTimeLabel = "Adjusted NIST time is:   ",
              .adjustedDateLabel = "Adjusted NIST Date:   "},
    .owner = "NIST's",
    .note = "which measures the line delay from the echoed on-time marks",
    .dialPrefix = DialPrefix::DialCommand,
    .timeNumber = "13034944774",
    .infoNumber = "",
    .parity = 'N',
    .dataBits = 8,
    .stopBits = 1,
    .speeds = kNistSpeeds,
    .recognisesLine = [](std::string_view line, const LegalTime*) { return recognisesNistLine(line); },
    .parseLine = [](std::string_view line, const LegalTime*) { return parseNistTimeCode(line); },
    .mayBeginTimeLine = mayBeginNistLine,
    .shortestTimeLine = kNistLineLength,
    .delayLine = nistDelayLine,
    .markPlace = MarkPlace::EndOfLine,
    .markCharacters = "*#",
    .publishedMarkLagMicros = 0,
    .echoesMark = true,
    .ownedDigits = "3034944774",
    .legalTime = nullptr,
    // Its time line is 50 characters, its greeting and header lines no
    // longer. Its help text: the connection is kept 40 seconds unless the
    // caller sends '%', which this program never does.
    .longestLine = kLongestGreetingLine,
    .callLimitSeconds = 40,
    .callLimitPublished = true,
    .secondsToFirstLine = kSecondsToFirstLine,
    .lineEndsBeforeItsMarkMicros = 0,  // the OTM ends its own line
};

// Germany's legal time: MEZ (UTC+1), and MESZ (UTC+2) from 01:00 UTC on
// the last Sunday of March to 01:00 UTC on the last Sunday of October.
constexpr LegalTime kPtbLegalTime{.standardName = "MEZ",
                                  .standardMinutesAhead = 60,
                                  .summerName = "MESZ",
                                  .summerMinutesAhead = 120,
                                  .summerStartMonth = 3,
                                  .summerEndMonth = 10,
                                  .changeUtcHour = 1};

// Braunschweig, +49 531 512038, dialed with the international prefix 00
// (owned whether dialled from abroad or, with its trunk prefix 0, within
// Germany); --dial reaches the other laboratories that send the same code.
constexpr Service kPtb{
    .name = "ptb",
    .texts = {.connectedBanner = "*******************  Connected to PTB Time Service  *******************",
              .dialingBox = "Dialing PTB Time Service",
              .adjustedTimeLabel = "Adjusted PTB time is:    ",
              .adjustedDateLabel = "Adjusted PTB Date is: "},
    .owner = "PTB's",
    .note = "the European telephone time code; --dial reaches the other laboratories that send it",
    .dialPrefix = DialPrefix::DialCommand,
    .timeNumber = "0049531512038",
    .infoNumber = "",
    .parity = 'N',
    .dataBits = 8,
    .stopBits = 1,
    .speeds = kPtbSpeeds,
    .recognisesLine = recognisesPtbLine,
    .parseLine = parsePtbTimeCode,
    .mayBeginTimeLine = mayBeginPtbLine,
    .shortestTimeLine = kPtbCodeLength,
    .delayLine = ptbDelayLine,
    .markPlace = MarkPlace::LineBoundary,
    .markCharacters = "*#",
    .publishedMarkLagMicros = 0,
    .echoesMark = false,
    .ownedDigits = "531512038",
    .legalTime = &kPtbLegalTime,
    // Its line is 78 characters before the CR; it sends no greeting. PTB
    // publishes no limit of its own.
    .longestLine = kLongestGreetingLine,
    .callLimitSeconds = kUnpublishedCallLimitSeconds,
    .callLimitPublished = false,
    .secondsToFirstLine = kSecondsToFirstLine,
    .lineEndsBeforeItsMarkMicros = 0,  // the boundary after its own line's CR
};

constexpr std::array<const Service*, 3> kServices{&kUsno, &kNist, &kPtb};

}  // namespace

bool Service::offersSpeed(int speed) const { return std::find(speeds.begin(), speeds.end(), speed) != speeds.end(); }

bool Service::isMarkLine(std::string_view line) const {
    return line.size() == 2 && line[1] == '\r' && markCharacters.find(line[0]) != std::string_view::npos;
}

bool Service::markClosesLine(std::int64_t lineEnd, std::int64_t markRead) const {
    return markRead >= lineEnd && markRead - lineEnd < lineEndsBeforeItsMarkMicros;
}

std::string Service::delayReportLine(const TimeCode& code, std::optional<double> enteredLineDelaySeconds) const {
    return delayLine ? delayLine(code, enteredLineDelaySeconds) : std::string();
}

bool Service::recognisesTimeLine(std::string_view line, const Service* numberOwner) const {
    return recognisesLine(line, numberOwner ? numberOwner->legalTime : nullptr);
}

std::optional<TimeCode> Service::parse(std::string_view line, const Service* numberOwner) const {
    return parseLine(line, numberOwner ? numberOwner->legalTime : nullptr);
}

const Service& usnoService() { return kUsno; }
const Service& nistService() { return kNist; }
const Service& ptbService() { return kPtb; }
const Service& defaultService() { return kUsno; }

std::span<const Service* const> allServices() { return kServices; }

const Service* findService(std::string_view name) {
    for (const Service* s : kServices)
        if (s->name == name) return s;
    return nullptr;
}

const Service* numberOwner(std::string_view dialCommand) {
    std::string digits;
    for (const char c : dialCommand)
        if (c >= '0' && c <= '9') digits += c;
    for (const Service* s : kServices)
        if (!s->ownedDigits.empty() && digits.ends_with(s->ownedDigits)) return s;
    return nullptr;
}

std::string serviceNames() {
    std::string names;
    for (const Service* s : kServices) names += (names.empty() ? "" : "|") + std::string(s->name);
    return names;
}

std::string describeServices() {
    std::string text;
    for (std::size_t i = 0; i < kServices.size(); ++i) {
        const Service& s = *kServices[i];
        if (i > 0) text += i + 1 == kServices.size() ? " or " : ", ";
        text += std::string(s.owner) + " (" + std::string(s.name);
        if (&s == &defaultService()) text += ", the default";
        if (!s.note.empty()) text += ", " + std::string(s.note);
        text += ")";
    }
    return text;
}

std::optional<LineParameters> lineParameters(const Service& service, int speed) {
    if (!service.offersSpeed(speed)) return std::nullopt;
    return LineParameters{
        .baud = speed, .parity = service.parity, .dataBits = service.dataBits, .stopBits = service.stopBits};
}

std::string deviceParameterText(const LineParameters& params) {
    const char parity = static_cast<char>(std::tolower(static_cast<unsigned char>(params.parity)));
    return std::to_string(params.baud) + "," + parity + "," + std::to_string(params.dataBits) + "," +
           std::to_string(params.stopBits) + std::string(kDeviceOptions);
}

std::optional<std::string> dialCommand(const Service& service, std::string_view dialString, CallPurpose purpose) {
    const std::string_view number = purpose == CallPurpose::TimeSet ? service.timeNumber : service.infoNumber;
    if (number.empty()) return std::nullopt;
    const std::string_view prefix =
        service.dialPrefix == DialPrefix::DialString ? dialString : dialString.substr(0, kDialCommandLength);
    return std::string(prefix) + std::string(number);
}

}  // namespace synclok
