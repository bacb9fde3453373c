// The simulated PTB service: its lines checked against lines built by
// hand from the published layout, and on fake time each line's CR->LF
// boundary on the second it names, to the microsecond, across a change of
// the local time and a leap second.
#include "sim/ptb_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "service/ptb_line.h"
#include "support/sim_rig.h"

namespace synclok {
namespace {

using testing::kSecond;
using testing::SimRig;

constexpr const char* kPtbDial = "ATDT0049531512038\r";

std::int64_t utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    using namespace std::chrono;
    return sys_days{year{y} / month{mo} / day{d}}.time_since_epoch().count() * 86400LL + h * 3600 + mi * 60 + s;
}

struct LineCase {
    const char* name;
    PtbSecond second;
    PtbFields fields;
    const char* line;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class PtbLineFormat : public ::testing::TestWithParam<LineCase> {};

// The line as sent, and the program's reader takes it for a time line.
TEST_P(PtbLineFormat, IsThePublishedLayout) {
    const std::string line = ptbLineFor(GetParam().second, GetParam().fields);
    EXPECT_EQ(line, GetParam().line);
    EXPECT_TRUE(parsePtbLine(line));
}

PtbFields withLeap(int sign, int month, int dut1) {
    PtbFields f;
    f.leapSecond = sign;
    f.leapMonth = month;
    f.dut1Tenths = dut1;
    return f;
}

const LineCase kLineCases[] = {
    {"Winter", {utc(2027, 1, 12, 9, 15, 30)}, {},
     "2027-01-12 10:15:30 MEZ  20201203280220270112091561417+0000050               *"},
    {"Summer", {utc(2027, 7, 7, 12, 0, 5)}, {},
     "2027-07-07 14:00:05 MESZ 32718810310320270707120061593+0000050               *"},
    {"FirstRepeatedHour", {utc(2027, 10, 31, 0, 30, 0)}, {},
     "2027-10-31 02A30:00 MESZ 74330410310320271031003061709+0000050               *"},
    {"SecondRepeatedHour", {utc(2027, 10, 31, 1, 30, 0)}, {},
     "2027-10-31 02B30:00 MEZ  74330403260220271031013061709+0000050               *"},
    {"LastStandardSecondOfChangeDay", {utc(2027, 3, 28, 0, 59, 59)}, {},
     "2027-03-28 01:59:59 MEZ  71208703280220270328005961492+0000050               *"},
    {"FirstSummerSecondOfChangeDay", {utc(2027, 3, 28, 1, 0, 0)}, {},
     "2027-03-28 03:00:00 MESZ 71208710310320270328010061492+0000050               *"},
    {"LeapSecondAnnounced", {utc(2016, 12, 31, 23, 59, 59)}, withLeap(1, 12, -4),
     "2017-01-01 00:59:59 MEZ  75200103260220161231235957753-4+12050               *"},
    {"LeapSecondInserted", {utc(2016, 12, 31, 23, 59, 59), true}, withLeap(1, 12, -4),
     "2017-01-01 00:59:60 MEZ  75200103260220161231235957753-4+12050               *"},
    {"LeapSecondLeftOutAnnounced", {utc(2027, 6, 30, 23, 59, 58)}, withLeap(-1, 6, 6),
     "2027-07-01 01:59:58 MESZ 42618210310320270630235961586+6-06050               *"},
    {"TextPiece", {utc(2027, 1, 12, 9, 15, 30)}, {.sequence = '3', .text = "BRAUNSCHWEIG"},
     "2027-01-12 10:15:30 MEZ  20201203280220270112091561417+00000503BRAUNSCHWEIG  *"},
    {"Measured", {utc(2027, 1, 12, 9, 15, 30)}, {.delayMs = 37, .mark = '#', .sequence = ' ', .text = ""},
     "2027-01-12 10:15:30 MEZ  20201203280220270112091561417+0000037               #"},
};

INSTANTIATE_TEST_SUITE_P(Lines, PtbLineFormat, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One line as it reached the program.
struct Heard {
    PtbTimeCode code;
    std::int64_t boundaryAt;   // the CR's stop bit in: the LF's start
    std::int64_t namedSecond;  // the second it is valid for, counted as the world's clock counts
};

class PtbServiceTest : public ::testing::Test {
protected:
    void startAt(std::int64_t utcSeconds) {
        rig = std::make_unique<SimRig>(utcSeconds * kSecond + 250'000);
        rig->modem.onMark([this](const ArrivedMark& m) { marks.push_back(m); });
    }

    // Dials PTB and listens for `seconds` after the service starts.
    void call(int seconds) {
        rig->modem.open("/dev/ttyS0", LineParameters{1200, 'N', 8, 1});
        rig->modem.faults.ringDelay = kSecond;
        rig->send(kPtbDial);
        rig->runFor(2 * kSecond + rig->modem.faults.serviceStartDelay + seconds * kSecond);
        const std::string all = rig->text();
        for (std::size_t cr = all.find('\r'); cr != std::string::npos; cr = all.find('\r', cr + 1)) {
            if (cr < kPtbCodeLength) continue;
            const std::string text = all.substr(cr - kPtbCodeLength, kPtbCodeLength);
            const auto code = parsePtbLine(text);
            if (!code) continue;
            ASSERT_EQ(all.substr(cr, 2), "\r\n") << text;
            lines.push_back(text);
            const std::int64_t named = utc(code->year, code->month, code->day, code->hour, code->minute, code->second);
            heard.push_back({*code, rig->got[cr].at, named});
        }
    }

    std::unique_ptr<SimRig> rig;
    std::vector<std::string> lines;
    std::vector<Heard> heard;
    std::vector<ArrivedMark> marks;
};

TEST_F(PtbServiceTest, AnswersAnyDialEndingInItsNumberAt1200Only) {
    for (const char* dial : {"ATDT0049531512038\r", "ATDT0531512038\r", "ATDP9,011495315 12038\r"}) {
        startAt(utc(2027, 1, 12, 9, 15, 0));
        rig->modem.open("/dev/ttyS0", LineParameters{1200, 'N', 8, 1});
        rig->modem.faults.ringDelay = kSecond;
        rig->send(dial);
        rig->runFor(7 * kSecond);
        EXPECT_NE(rig->text().find("CONNECT"), std::string::npos) << dial;
        EXPECT_NE(rig->text().find(" MEZ  "), std::string::npos) << dial;
    }
    startAt(utc(2027, 1, 12, 9, 15, 0));
    rig->modem.open("/dev/ttyS0", LineParameters{2400, 'N', 8, 1});
    rig->modem.faults.ringDelay = kSecond;
    rig->send(kPtbDial);
    rig->runFor(7 * kSecond);
    EXPECT_EQ(rig->text().find(" MEZ  "), std::string::npos);
}

// Sent the assumed delay early: over an ideal line the boundary comes that
// much before the second; over a line of that delay, on it.
TEST_F(PtbServiceTest, EachBoundaryLandsOnItsSecondOverALineOfTheAssumedDelay) {
    for (const std::int64_t lineDelay : {std::int64_t{0}, std::int64_t{50'000}}) {
        SCOPED_TRACE(lineDelay);
        startAt(utc(2027, 1, 12, 9, 15, 0));
        marks.clear();
        heard.clear();
        lines.clear();
        rig->modem.faults.lineDelay = lineDelay;
        call(6);
        ASSERT_GE(heard.size(), 5u);
        ASSERT_EQ(marks.size(), heard.size());
        for (std::size_t n = 0; n < heard.size(); ++n) {
            SCOPED_TRACE(lines[n]);
            EXPECT_EQ(heard[n].code.mark, '*');
            EXPECT_EQ(heard[n].code.delayMs, 50);
            EXPECT_EQ(heard[n].boundaryAt, heard[n].namedSecond * kSecond - 50'000 + lineDelay);
            // The truth: the LF's start bit left the service then.
            EXPECT_EQ(marks[n].byte, '\n');
            EXPECT_EQ(marks[n].second, heard[n].namedSecond);
            EXPECT_EQ(marks[n].sentAt, heard[n].namedSecond * kSecond - 50'000);
            if (n > 0) {
                EXPECT_EQ(heard[n].namedSecond, heard[n - 1].namedSecond + 1);
            }
        }
    }
}

TEST_F(PtbServiceTest, AMeasuredDelayIsMarkedAndBringsTheBoundaryOntoTheSecond) {
    startAt(utc(2027, 7, 7, 12, 0, 0));
    rig->modem.faults.lineDelay = 40'000;
    rig->modem.faults.ptb.measuredDelayMicros = 40'000;
    call(5);
    ASSERT_GE(heard.size(), 4u);
    for (const Heard& h : heard) {
        EXPECT_EQ(h.code.mark, '#');
        EXPECT_EQ(h.code.delayMs, 40);
        EXPECT_EQ(h.code.zone, "MESZ");
        EXPECT_EQ(h.boundaryAt, h.namedSecond * kSecond);
    }
}

TEST_F(PtbServiceTest, TheMessageGoesPieceByPieceOverAndOver) {
    startAt(utc(2027, 1, 12, 9, 15, 0));
    rig->modem.faults.ptb.message = "ONE PIECE OF 14TWO";  // two pieces, the second padded
    call(6);
    ASSERT_GE(heard.size(), 5u);
    for (std::size_t n = 0; n < heard.size(); ++n) {
        EXPECT_EQ(heard[n].code.sequence, n % 2 == 0 ? '0' : '1');
        EXPECT_EQ(heard[n].code.text, n % 2 == 0 ? "ONE PIECE OF 1" : "4TWO          ");
    }
}

TEST_F(PtbServiceTest, TheRepeatedHourIsAInSummerTimeThenB) {
    startAt(utc(2027, 10, 31, 0, 59, 52));
    call(6);
    ASSERT_GE(heard.size(), 5u);
    bool sawA = false, sawB = false;
    for (std::size_t n = 0; n < heard.size(); ++n) {
        const PtbTimeCode& c = heard[n].code;
        SCOPED_TRACE(lines[n]);
        EXPECT_EQ(c.localHour, 2);
        const bool summer = heard[n].namedSecond < utc(2027, 10, 31, 1, 0, 0);
        EXPECT_EQ(c.hourMark, summer ? 'A' : 'B');
        EXPECT_EQ(c.zone, summer ? "MESZ" : "MEZ");
        EXPECT_EQ(c.changeMonth, summer ? 10 : 3);
        sawA |= summer;
        sawB |= !summer;
        EXPECT_EQ(heard[n].boundaryAt, heard[n].namedSecond * kSecond - 50'000);
    }
    EXPECT_TRUE(sawA && sawB);
}

// The inserted second is named 23:59:60 and begins where the world's
// clock begins 00:00:00; after it, the names run a second behind that
// clock and the announcement is gone.
TEST_F(PtbServiceTest, AnInsertedLeapSecondIsAnnouncedThenSent) {
    startAt(utc(2016, 12, 31, 23, 59, 52));
    rig->modem.faults.ptb.leapSecond = 1;
    call(8);
    const std::int64_t end = utc(2017, 1, 1, 0, 0, 0);
    std::size_t leap = heard.size();
    for (std::size_t n = 0; n < heard.size(); ++n)
        if (heard[n].code.second == 60) leap = n;
    ASSERT_LT(leap, heard.size());
    ASSERT_GE(leap, 1u);
    ASSERT_LT(leap + 2, heard.size());
    EXPECT_EQ(heard[leap - 1].code.second, 59);
    EXPECT_EQ(heard[leap + 1].code.second, 0);
    EXPECT_EQ(heard[leap].boundaryAt, end * kSecond - 50'000);
    EXPECT_EQ(heard[leap + 1].boundaryAt, (end + 1) * kSecond - 50'000);
    for (std::size_t n = 0; n < heard.size(); ++n) {
        SCOPED_TRACE(lines[n]);
        EXPECT_EQ(heard[n].code.leapSecond, n <= leap ? 1 : 0);
        EXPECT_EQ(heard[n].code.leapMonth, n <= leap ? 12 : 0);
    }
}

TEST_F(PtbServiceTest, ALeapSecondLeftOutSkipsTheMonthsLastSecond) {
    startAt(utc(2027, 6, 30, 23, 59, 52));
    rig->modem.faults.ptb.leapSecond = -1;
    call(8);
    std::size_t last = heard.size();
    for (std::size_t n = 0; n < heard.size(); ++n)
        if (heard[n].code.second == 58 && heard[n].code.hour == 23) last = n;
    ASSERT_LT(last + 1, heard.size());
    EXPECT_EQ(heard[last].code.leapSecond, -1);
    EXPECT_EQ(heard[last + 1].code.second, 0);
    EXPECT_EQ(heard[last + 1].code.month, 7);
    EXPECT_EQ(heard[last + 1].code.leapSecond, 0);
    // 00:00:00 begins where the world's clock begins 23:59:59.
    EXPECT_EQ(heard[last + 1].boundaryAt, (utc(2027, 7, 1, 0, 0, 0) - 1) * kSecond - 50'000);
}

TEST_F(PtbServiceTest, SilentSendsNothing) {
    startAt(utc(2027, 1, 12, 9, 15, 0));
    rig->modem.faults.ptb.silent = true;
    call(5);
    EXPECT_TRUE(heard.empty());
    EXPECT_NE(rig->text().find("CONNECT"), std::string::npos);
}

}  // namespace
}  // namespace synclok
