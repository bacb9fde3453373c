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
    .recognisesTimeLine = recognisesUsnoLine,
    .parse = parseUsnoTimeCode,
    .mayBeginTimeLine = mayBeginUsnoLine,
    .shortestTimeLine = kUsnoLineLength,
    .delayLine = nullptr,
    .markPlace = MarkPlace::NextLine,
    .markCharacters = "*",
    .publishedMarkLagMicros = 1700,
    .echoesMark = false,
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
    .recognisesTimeLine = recognisesNistLine,
    .parse = parseNistTimeCode,
    .mayBeginTimeLine = mayBeginNistLine,
    .shortestTimeLine = kNistLineLength,
    .delayLine = nistDelayLine,
    .markPlace = MarkPlace::EndOfLine,
    .markCharacters = "*#",
    .publishedMarkLagMicros = 0,
    .echoesMark = true,
    .lineEndsBeforeItsMarkMicros = 0,  // the OTM ends its own line
};

// Braunschweig, +49 531 512038, dialed with the international prefix 00;
// --dial reaches the other laboratories that send the same code.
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
    .recognisesTimeLine = recognisesPtbLine,
    .parse = parsePtbTimeCode,
    .mayBeginTimeLine = mayBeginPtbLine,
    .shortestTimeLine = kPtbCodeLength,
    .delayLine = ptbDelayLine,
    .markPlace = MarkPlace::LineBoundary,
    .markCharacters = "*#",
    .publishedMarkLagMicros = 0,
    .echoesMark = false,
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
