// A laboratory's legal time at an instant: which zone is in force on
// either side of the two changes, and which instants are in the hour that
// repeats.
#include "service/legal_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "service/service.h"

namespace synclok {
namespace {

std::int64_t utcSeconds(int y, int mo, int d, int h, int mi, int s) {
    using namespace std::chrono;
    const sys_days date{year{y} / month{static_cast<unsigned>(mo)} / day{static_cast<unsigned>(d)}};
    return date.time_since_epoch().count() * 86400LL + h * 3600 + mi * 60 + s;
}

using Repeated = LegalZone::RepeatedHour;

TEST(LegalTime, PtbsRowKeepsGermanyLegalTimeAcrossBothChanges) {
    ASSERT_NE(ptbService().legalTime, nullptr);
    const LegalTime& legal = *ptbService().legalTime;
    struct Case {
        const char* what;
        std::int64_t at;
        const char* zone;
        int minutes;
        Repeated repeated;
    };
    // 2027: the last Sundays are 28 March and 31 October; 2024: 31 March and 27 October.
    const Case cases[] = {
        {"January", utcSeconds(2027, 1, 12, 9, 15, 30), "MEZ", 60, Repeated::No},
        {"July", utcSeconds(2027, 7, 7, 12, 0, 5), "MESZ", 120, Repeated::No},
        {"the last standard second in spring", utcSeconds(2027, 3, 28, 0, 59, 59), "MEZ", 60, Repeated::No},
        {"the first summer second", utcSeconds(2027, 3, 28, 1, 0, 0), "MESZ", 120, Repeated::No},
        {"the Sunday before in March", utcSeconds(2027, 3, 21, 12, 0, 0), "MEZ", 60, Repeated::No},
        {"before the repeated hour", utcSeconds(2027, 10, 30, 23, 59, 59), "MESZ", 120, Repeated::No},
        {"the first repeated hour begins", utcSeconds(2027, 10, 31, 0, 0, 0), "MESZ", 120, Repeated::First},
        {"the last summer second", utcSeconds(2027, 10, 31, 0, 59, 59), "MESZ", 120, Repeated::First},
        {"the second repeated hour begins", utcSeconds(2027, 10, 31, 1, 0, 0), "MEZ", 60, Repeated::Second},
        {"the second repeated hour ends", utcSeconds(2027, 10, 31, 1, 59, 59), "MEZ", 60, Repeated::Second},
        {"after the repeated hours", utcSeconds(2027, 10, 31, 2, 0, 0), "MEZ", 60, Repeated::No},
        {"another year's spring change", utcSeconds(2024, 3, 31, 1, 0, 0), "MESZ", 120, Repeated::No},
        {"another year's autumn change", utcSeconds(2024, 10, 27, 1, 30, 0), "MEZ", 60, Repeated::Second},
        {"a year before the epoch", utcSeconds(1969, 7, 1, 12, 0, 0), "MESZ", 120, Repeated::No},
    };
    for (const Case& c : cases) {
        const LegalZone zone = legalZoneAt(legal, c.at);
        EXPECT_EQ(zone.name, c.zone) << c.what;
        EXPECT_EQ(zone.minutesAheadOfUtc, c.minutes) << c.what;
        EXPECT_EQ(zone.repeated, c.repeated) << c.what;
    }
}

// The hour's mark: ':' at any time, 'A' only in the first of the repeated
// hours and 'B' only in the second; and name and offset both the zone's.
TEST(LegalTime, ALineIsTheLaboratorysOnlyWithItsZoneOffsetAndHourMark) {
    const LegalTime& legal = *ptbService().legalTime;
    const std::int64_t winter = utcSeconds(2027, 1, 12, 9, 15, 30);
    const std::int64_t first = utcSeconds(2027, 10, 31, 0, 30, 0);
    const std::int64_t second = utcSeconds(2027, 10, 31, 1, 30, 0);
    struct Case {
        std::int64_t at;
        const char* zone;
        int minutes;
        char mark;
        bool legal;
    };
    const Case cases[] = {
        {winter, "MEZ", 60, ':', true},    {winter, "MESZ", 120, ':', false}, {winter, "MEZ", 120, ':', false},
        {winter, "CET", 60, ':', false},   {winter, "", 60, ':', false},      {winter, "MEZ", 60, 'A', false},
        {winter, "MEZ", 60, 'B', false},   {first, "MESZ", 120, 'A', true},   {first, "MESZ", 120, ':', true},
        {first, "MESZ", 120, 'B', false},  {second, "MEZ", 60, 'B', true},    {second, "MEZ", 60, ':', true},
        {second, "MEZ", 60, 'A', false},   {second, "MESZ", 120, 'A', false}, {winter, "MEZ", 60, 'C', false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isLegalTimeAt(legal, c.at, c.zone, c.minutes, c.mark), c.legal)
            << c.zone << " " << c.minutes << " '" << c.mark << "' at " << c.at;
}

}  // namespace
}  // namespace synclok
