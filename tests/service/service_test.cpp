// The services as described: what is dialed, the line, the texts that name
// them, and which lines each takes for a time line.
#include "service/service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "modem/dial.h"
#include "settings/settings.h"

namespace synclok {
namespace {

TEST(Service, FoundByItsOptionNameOnly) {
    EXPECT_EQ(findService("usno"), &usnoService());
    EXPECT_EQ(findService("nist"), &nistService());
    EXPECT_EQ(findService("ptb"), &ptbService());
    for (const char* name : {"", "NIST", "nis", "nist ", "acts", "PTB", "pt"}) EXPECT_EQ(findService(name), nullptr) << name;
    EXPECT_EQ(&defaultService(), &usnoService());
}

TEST(Service, LineParametersAtTheSpeedsOffered) {
    struct Case {
        const Service& service;
        int speed;
        std::optional<LineParameters> expect;
    };
    const Case cases[] = {
        {usnoService(), 1200, LineParameters{1200, 'E', 7, 1}},
        {usnoService(), 2400, std::nullopt},
        {usnoService(), 9600, std::nullopt},
        {nistService(), 1200, LineParameters{1200, 'N', 8, 1}},
        {nistService(), 2400, LineParameters{2400, 'N', 8, 1}},
        {nistService(), 4800, LineParameters{4800, 'N', 8, 1}},
        {nistService(), 9600, LineParameters{9600, 'N', 8, 1}},
        {nistService(), 300, std::nullopt},
        {nistService(), 19200, std::nullopt},
        {ptbService(), 1200, LineParameters{1200, 'N', 8, 1}},
        {ptbService(), 2400, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = lineParameters(c.service, c.speed);
        ASSERT_EQ(got.has_value(), c.expect.has_value()) << c.service.name << " " << c.speed;
        if (!got) continue;
        EXPECT_EQ(got->baud, c.expect->baud);
        EXPECT_EQ(got->parity, c.expect->parity) << c.service.name;
        EXPECT_EQ(got->dataBits, c.expect->dataBits) << c.service.name;
        EXPECT_EQ(got->stopBits, c.expect->stopBits) << c.service.name;
    }
    EXPECT_EQ(usnoService().defaultSpeed(), 1200);
    EXPECT_EQ(nistService().defaultSpeed(), 1200);
}

TEST(Service, DeviceTextOfTheNavalObservatoryIsTheOneDialedToday) {
    EXPECT_EQ(formDeviceString("COM1:"), "COM1:" + deviceParameterText(*lineParameters(usnoService(), 1200)));
    EXPECT_EQ(deviceParameterText(*lineParameters(nistService(), 9600)), "9600,n,8,1,rs,cs,ds,asc");
}

TEST(Service, DialCommands) {
    struct Case {
        const Service& service;
        std::string dialString;
        CallPurpose purpose;
        std::optional<std::string> expect;
    };
    const Case cases[] = {
        {usnoService(), "ATDT1202", CallPurpose::TimeSet, "ATDT12027621594"},
        {usnoService(), "ATDT1202", CallPurpose::Information, "ATDT12026530018"},
        {usnoService(), "ATDT9,1202", CallPurpose::TimeSet, "ATDT9,12027621594"},
        // NIST's number is whole: only the dial string's command goes before it.
        {nistService(), "ATDT1202", CallPurpose::TimeSet, "ATDT13034944774"},
        {nistService(), "ATDP1202", CallPurpose::TimeSet, "ATDP13034944774"},
        {nistService(), "ATD", CallPurpose::TimeSet, "ATD13034944774"},
        // NIST has no information number: key G cannot be served.
        {nistService(), "ATDT1202", CallPurpose::Information, std::nullopt},
        // PTB's from abroad, with the international prefix 00.
        {ptbService(), "ATDT1202", CallPurpose::TimeSet, "ATDT0049531512038"},
        {ptbService(), "ATDP9,1202", CallPurpose::TimeSet, "ATDP0049531512038"},
        {ptbService(), "ATDT1202", CallPurpose::Information, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dialCommand(c.service, c.dialString, c.purpose), c.expect) << c.service.name << " " << c.dialString;
    EXPECT_TRUE(usnoService().hasInfoNumber());
    EXPECT_FALSE(nistService().hasInfoNumber());
    EXPECT_FALSE(ptbService().hasInfoNumber());
}

TEST(Service, NavalObservatoryNumbersAreTheSettingsOnes) {
    // The settings dial their own copy (the call appends it to the dial
    // string); it must stay the service's, digit for digit.
    const Settings defaults;
    EXPECT_EQ(defaults.timeNumber, "7621594");
    EXPECT_EQ(defaults.infoNumber, "6530018");
    EXPECT_EQ(usnoService().timeNumber, defaults.timeNumber);
    EXPECT_EQ(usnoService().infoNumber, defaults.infoNumber);
    EXPECT_EQ(dialCommand(usnoService(), defaults.dialString, CallPurpose::TimeSet),
              defaults.dialString + defaults.timeNumber);
    EXPECT_EQ(dialCommand(usnoService(), defaults.dialString, CallPurpose::Information),
              defaults.dialString + defaults.infoNumber);
}

// Every line the services publish (the time lines, NIST's greeting and
// header lines before its time code) fits the longest line its row allows:
// only what no service sends is damaged for its length. NIST's call is the
// 40 s its help text gives.
TEST(Service, TheLinesEachServiceSendsFitItsLongestLine) {
    const struct {
        const Service& service;
        std::vector<std::string> lines;
    } cases[] = {
        {usnoService(), {"48422 166 153045 UTC"}},
        {nistService(),
         {"? = HELP", "National Institute of Standards and Technology", "Telephone Time Service",
          "                   D  L D", " MJD  YR MO DA H  M  S ST S UT1 msADV        <OTM>",
          "60326 24-01-17 20:15:26 00 0 +.0 045.0 UTC(NIST) *"}},
        {ptbService(), {"2027-01-12 10:15:30 MEZ  20201203280220270112091561417+0000050               *"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service.name);
        for (const std::string& line : c.lines) EXPECT_LE(line.size(), c.service.longestLine) << line;
    }
    EXPECT_EQ(nistService().callLimitSeconds, 40);
    EXPECT_TRUE(nistService().callLimitPublished);
}

// Which mark belongs to which line: the Naval Observatory's "*" closes
// the time line that ended less than a second before it; NIST's and PTB's
// marks are their own line's, and no mark line closes one of theirs.
TEST(Service, AMarkClosesTheLineItsServiceSendsItWith) {
    const struct {
        const Service& service;
        std::int64_t lineEnd, markRead;
        bool closes;
    } cases[] = {
        {usnoService(), 1'000'000, 1'808'000, true},  // as sent: the line, then the next second's "*"
        {usnoService(), 1'000'000, 1'999'999, true},
        {usnoService(), 1'000'000, 2'000'000, false},  // a second later: another second's mark
        {usnoService(), 1'000'000, 3'808'000, false},  // two seconds' bytes lost between
        {usnoService(), 1'000'000, 999'999, false},    // before the line
        {nistService(), 1'000'000, 1'000'000, false},
        {nistService(), 1'000'000, 1'500'000, false},
        {ptbService(), 1'000'000, 1'500'000, false},
    };
    for (const auto& k : cases)
        EXPECT_EQ(k.service.markClosesLine(k.lineEnd, k.markRead), k.closes)
            << k.service.name << " " << k.markRead - k.lineEnd;
}

TEST(Service, TextsThatNameItKeepTheirPlaceOnTheScreen) {
    // The banner fills the row as the Naval Observatory's does, and the
    // report's values start in the same column whichever service it names.
    const ServiceTexts& usno = usnoService().texts;
    const ServiceTexts& nist = nistService().texts;
    EXPECT_EQ(usno.connectedBanner.size(), 71u);
    EXPECT_EQ(nist.connectedBanner.size(), usno.connectedBanner.size());
    EXPECT_EQ(nist.adjustedTimeLabel.size(), usno.adjustedTimeLabel.size());
    EXPECT_EQ(nist.adjustedDateLabel.size(), usno.adjustedDateLabel.size());
    const ServiceTexts& ptb = ptbService().texts;
    EXPECT_EQ(ptb.dialingBox, "Dialing PTB Time Service");
    EXPECT_EQ(ptb.adjustedTimeLabel.substr(0, ptb.adjustedTimeLabel.find_last_not_of(' ') + 1),
              "Adjusted PTB time is:");
    EXPECT_EQ(ptb.connectedBanner.size(), usno.connectedBanner.size());
    EXPECT_EQ(ptb.adjustedTimeLabel.size(), usno.adjustedTimeLabel.size());
    EXPECT_EQ(ptb.adjustedDateLabel.size(), usno.adjustedDateLabel.size());
    // Centred: the stars either side differ by one at most, as NIST's do.
    const std::string_view banner = ptb.connectedBanner;
    const std::size_t left = banner.find_first_not_of('*');
    const std::size_t right = banner.size() - 1 - banner.find_last_not_of('*');
    EXPECT_LE(left > right ? left - right : right - left, 1u) << banner;
    EXPECT_NE(banner.find("  Connected to PTB Time Service  "), std::string_view::npos) << banner;
}

// Each service's row: a time line of its own, what its driver makes of
// it, and the same line damaged. A new service adds its row.
struct DriverRow {
    const Service& service;
    std::string line;
    std::string damaged;  // one character of line changed on the way
    // What the parse gives (report lines aside): the MJD, day of the year,
    // hour, minute and second, where the mark is and its kind, the
    // service's advance and the delay taken without an entered one, the
    // leap warning when the line carries one.
    struct {
        int mjd, dayOfYear, hour, minute, second;
        MarkPlace markPlace;
        MarkKind markKind;
        std::int64_t advanceMicros, defaultLineDelayMicros;
        std::optional<int> leapWarning;
    } code;
};

void PrintTo(const DriverRow& r, std::ostream* os) { *os << r.service.name; }

const DriverRow kDrivers[] = {
    {usnoService(), "48422 166 153045 UTC\r", "48422 166 153O45 UTC\r",
     {48422, 166, 15, 30, 45, MarkPlace::NextLine, MarkKind::Published, 0, 0, std::nullopt}},
    {nistService(), "60326 24-01-17 20:15:26 00 0 +.0 045.0 UTC(NIST) *\r",
     "60326 24-01-18 20:15:26 00 0 +.0 045.0 UTC(NIST) *\r",
     {60326, 17, 20, 15, 26, MarkPlace::EndOfLine, MarkKind::Assumed, 45'000, 45'000, 0}},
    {ptbService(), "2027-01-12 10:15:30 MEZ  20201203280220270112091561417+0000050               *\r",
     "2027-01-12 10:15:30 MEZ  20201203280220270112091561418+0000050               *\r",
     {61417, 12, 9, 15, 30, MarkPlace::LineBoundary, MarkKind::Assumed, 50'000, 50'000, 0}},
};

class ServiceDriver : public ::testing::TestWithParam<DriverRow> {};

TEST_P(ServiceDriver, ParsesItsTimeLineIntoTheNeutralCode) {
    const DriverRow& r = GetParam();
    const std::optional<TimeCode> code = r.service.parse(r.line);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->mjd, r.code.mjd);
    EXPECT_EQ(code->dayOfYear, r.code.dayOfYear);
    EXPECT_EQ(code->hour, r.code.hour);
    EXPECT_EQ(code->minute, r.code.minute);
    EXPECT_EQ(code->second, r.code.second);
    EXPECT_EQ(code->markPlace, r.service.markPlace);
    EXPECT_EQ(code->markPlace, r.code.markPlace);
    EXPECT_EQ(code->markKind, r.code.markKind);
    EXPECT_EQ(code->advanceMicros, r.code.advanceMicros);
    EXPECT_EQ(code->defaultLineDelayMicros, r.code.defaultLineDelayMicros);
    EXPECT_EQ(code->leapWarning, r.code.leapWarning);
    EXPECT_TRUE(r.service.recognisesTimeLine(r.line));
}

// A line its parse refuses is no time line, and a damaged one is neither.
TEST_P(ServiceDriver, RefusesItsLineDamaged) {
    const DriverRow& r = GetParam();
    EXPECT_FALSE(r.service.parse(r.damaged));
    EXPECT_FALSE(r.service.recognisesTimeLine(r.damaged));
}

// Calling one service but reaching another sets nothing.
TEST_P(ServiceDriver, TakesOnlyItsOwnTimeLines) {
    for (const DriverRow& other : kDrivers) {
        if (&other.service == &GetParam().service) continue;
        EXPECT_FALSE(GetParam().service.recognisesTimeLine(other.line)) << other.service.name;
        EXPECT_FALSE(GetParam().service.parse(other.line)) << other.service.name;
    }
}

// The mark alone on its line counts only where the mark is on a line of its own.
TEST_P(ServiceDriver, TheMarkLineIsTheMarkCharacterAndItsReturn) {
    const Service& s = GetParam().service;
    EXPECT_EQ(s.isMarkLine("*\r"), true);
    EXPECT_FALSE(s.isMarkLine("*"));
    EXPECT_FALSE(s.isMarkLine("**\r"));
    EXPECT_FALSE(s.isMarkLine("NO CARRIER\r"));
}

// The report's delay line: the Naval Observatory's marks carry no delay of
// their own; the others say what was assumed when nothing was measured.
TEST_P(ServiceDriver, SaysWhatDelayAnAssumedMarkWasTaken) {
    const DriverRow& r = GetParam();
    const TimeCode code = *r.service.parse(r.line);
    const std::string line = r.service.delayReportLine(code, std::nullopt);
    EXPECT_EQ(line.empty(), code.markKind == MarkKind::Published) << line;
    if (code.markKind == MarkKind::Published) return;
    EXPECT_NE(r.service.delayReportLine(code, 0.040), line) << "an entered delay is not said";
    // A delay the service measured is its own: nothing entered changes it.
    TimeCode measured = code;
    measured.markKind = MarkKind::Measured;
    EXPECT_EQ(r.service.delayReportLine(measured, 0.040), r.service.delayReportLine(measured, std::nullopt));
}

INSTANTIATE_TEST_SUITE_P(Services, ServiceDriver, ::testing::ValuesIn(kDrivers),
                         [](const ::testing::TestParamInfo<DriverRow>& i) { return std::string(i.param.service.name); });

// Each service in the registry has a row above.
TEST(ServiceDriver, EveryRegisteredServiceHasARow) {
    EXPECT_EQ(allServices().size(), std::size(kDrivers));
    for (const Service* s : allServices())
        EXPECT_TRUE(std::any_of(std::begin(kDrivers), std::end(kDrivers),
                                [&](const DriverRow& r) { return &r.service == s; }))
            << s->name;
}

// What each column of a service's time line may hold, by its published
// form: d a digit (every field zero-padded), = the line's own character
// and no other, s a sign, h the hour's mark, m the on-time marker; . a
// column whose characters are judged with its neighbours (the zone's name,
// the leap second's direction, the text and its number), left to the
// driver's own tests.
struct ColumnForm {
    const Service& service;
    std::string line;  // without its line end
    std::string_view columns;
};

void PrintTo(const ColumnForm& f, std::ostream* os) { *os << f.service.name; }

const ColumnForm kColumnForms[] = {
    {usnoService(), "48422 166 153045 UTC", "ddddd=ddd=dddddd===="},
    {nistService(), "60326 24-01-17 20:15:26 00 0 +.0 045.0 UTC(NIST) *",
     "ddddd=dd=dd=dd=dd=dd=dd=dd=d=s=d=ddd=d===========m"},
    {ptbService(), "2027-01-12 10:15:30 MEZ  20201203280220270112091561417+0000050               *",
     "dddd=dd=dd=ddhdd=dd="     // local date and time
     ".....ddddddddddddddddddddddddddddd"  // zone, weekday, week, day, next change, UTC, MJD
     "sd...ddd"                 // DUT1, leap second, delay
     "...............m"},       // text number, text, marker
};

// One column changed to c.
std::string withColumn(std::string line, std::size_t i, char c) {
    line[i] = c;
    return line;
}

// The characters a column must not hold, by its kind; a blank where a
// digit belongs first among them.
std::string refusedIn(char kind, char own) {
    switch (kind) {
    case 'd': return " O:";
    case '=': return own == ' ' ? "0X" : " 0";
    case 's': return " X0";
    case 'h': return "C ";
    case 'm': return " %";
    default: return "";
    }
}

class ServiceColumns : public ::testing::TestWithParam<ColumnForm> {};

// Every column holds only what the form allows there: one character
// changed anywhere the form is exact makes the line no time line, and the
// framing knows it from that character on.
TEST_P(ServiceColumns, EveryColumnHoldsOnlyWhatTheFormAllows) {
    const ColumnForm& f = GetParam();
    ASSERT_EQ(f.columns.size(), f.line.size());
    ASSERT_TRUE(f.service.parse(f.line + "\r")) << f.line;
    for (std::size_t i = 0; i < f.line.size(); ++i) {
        for (const char c : refusedIn(f.columns[i], f.line[i])) {
            const std::string damaged = withColumn(f.line, i, c);
            SCOPED_TRACE("column " + std::to_string(i) + " as '" + std::string(1, c) + "': \"" + damaged + "\"");
            EXPECT_FALSE(f.service.parse(damaged + "\r"));
            EXPECT_FALSE(f.service.recognisesTimeLine(damaged + "\r"));
            EXPECT_FALSE(f.service.mayBeginTimeLine(damaged.substr(0, i + 1)));
        }
    }
}

// Where the form allows a choice, the other choice is a time line too.
TEST_P(ServiceColumns, TheOtherSignAndMarkerAreAllowed) {
    const ColumnForm& f = GetParam();
    for (std::size_t i = 0; i < f.line.size(); ++i) {
        char other = 0;
        if (f.columns[i] == 's') other = f.line[i] == '+' ? '-' : '+';
        if (f.columns[i] == 'm') other = f.line[i] == '*' ? '#' : '*';
        if (other == 0) continue;
        EXPECT_TRUE(f.service.parse(withColumn(f.line, i, other) + "\r")) << "column " << i << " as " << other;
    }
}

INSTANTIATE_TEST_SUITE_P(Services, ServiceColumns, ::testing::ValuesIn(kColumnForms),
                         [](const ::testing::TestParamInfo<ColumnForm>& i) { return std::string(i.param.service.name); });

// Which row a dial command's number is: the digits of the command end with
// the row's own, whatever prefix comes before them.
TEST(ServiceNumber, ADialIsTheRowWhoseNumberItEndsWith) {
    struct Case {
        const char* command;
        const Service* owner;
    };
    const Case cases[] = {
        {"ATDT0049531512038", &ptbService()},
        {"ATDT9,0531512038", &ptbService()},         // within Germany, after an outside line's prefix
        {"ATDT011 49 531 512038", &ptbService()},    // another international prefix, with blanks
        {"ATDT9,13034944774", &nistService()},
        {"ATDP(303) 494-4774", &nistService()},
        {"ATDT12027621594", &usnoService()},
        {"ATDT0049531512039", nullptr},              // one digit off
        {"ATDT004633415783", nullptr},               // a laboratory the program has no row for
        {"ATDT531512038W", &ptbService()},
        {"ATDT", nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(numberOwner(c.command), c.owner) << c.command;
}

}  // namespace
}  // namespace synclok
