// The services as described: what is dialed, the line, the texts that name
// them, and which lines each takes for a time line.
#include "service/service.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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

TEST(Service, EachTakesOnlyItsOwnTimeLines) {
    const std::string usnoLine = "48422 166 153045 UTC\r";
    const std::string nistLine = "60326 24-01-17 20:15:26 00 0 +.0 045.0 UTC(NIST) *\r";
    EXPECT_TRUE(usnoService().recognisesTimeLine(usnoLine));
    EXPECT_FALSE(usnoService().recognisesTimeLine(nistLine));
    // Calling NIST but reaching the Naval Observatory sets nothing.
    EXPECT_FALSE(nistService().recognisesTimeLine(usnoLine));
    EXPECT_TRUE(nistService().recognisesTimeLine(nistLine));
    const std::string ptbLine = "2027-01-12 10:15:30 MEZ  20201203280220270112091561417+0000050               *\r";
    EXPECT_TRUE(ptbService().recognisesTimeLine(ptbLine));
    EXPECT_FALSE(ptbService().recognisesTimeLine(nistLine));
    EXPECT_FALSE(ptbService().recognisesTimeLine(usnoLine));
    EXPECT_FALSE(nistService().recognisesTimeLine(ptbLine));
    EXPECT_FALSE(usnoService().recognisesTimeLine(ptbLine));
}

}  // namespace
}  // namespace synclok
