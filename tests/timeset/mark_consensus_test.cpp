// The judgement of a run's marks, from tables of offsets: which group
// agrees, what it gives, and when there is no result.
#include "timeset/mark_consensus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sim_world.h"

namespace synclok {
namespace {

using Outcome = Consensus::Outcome;

// Marks one second apart from 1991-06-15 15:30:00, each with the offset
// given in microseconds; a mark's kind and flag as given.
struct Mark {
    std::int64_t offset;
    MarkKind kind = MarkKind::Published;
    bool unbounded = false;
};

std::vector<MarkSample> marksFrom(const std::vector<Mark>& marks,
                                  std::int64_t start = testing::utcMicros(1991, 6, 15, 15, 30, 0)) {
    std::vector<MarkSample> v;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        MarkSample m;
        m.computerMicros = start + static_cast<std::int64_t>(i) * 1'000'000;
        m.trueMicros = m.computerMicros + marks[i].offset;
        m.kind = marks[i].kind;
        m.unbounded = marks[i].unbounded;
        v.push_back(m);
    }
    return v;
}

std::vector<Mark> plain(std::initializer_list<std::int64_t> offsets) {
    std::vector<Mark> v;
    for (std::int64_t o : offsets) v.push_back({o});
    return v;
}

constexpr std::int64_t kHour = 3'600'000'000;
constexpr auto A = MarkKind::Assumed;
constexpr auto M = MarkKind::Measured;

TEST(MarkConsensus, JudgesAGroupFromTheTable) {
    const struct {
        const char* name;
        std::vector<Mark> marks;
        int asked;
        Outcome outcome;
        int agree, judged;
        std::int64_t median;
        std::vector<std::size_t> members;
    } cases[] = {
        {"all agree", plain({250'000, 250'200, 249'900, 250'100, 250'000}), 5, Outcome::Agreed, 5, 5, 250'000,
         {0, 1, 2, 3, 4}},
        // Marks a whole number of seconds apart are damage, however many
        // of the others agree.
        {"a first mark an hour off", plain({kHour + 250'000, 250'000, 250'100, 249'900, 250'050}), 5, Outcome::OutOfStep, 0, 5,
         0, {}},
        {"a mark in the middle a second off", plain({0, 100, -100, 1'000'050, 50}), 5, Outcome::OutOfStep, 0, 5, 0,
         {}},
        {"a second apart to within the tolerance", plain({0, 10, 20, 999'950}), 4, Outcome::OutOfStep, 0, 4, 0, {}},
        {"a first mark read 0.6 s late", plain({850'000, 250'000, 250'100, 249'900, 250'050}), 5, Outcome::Agreed,
         4, 5, 250'025, {1, 2, 3, 4}},
        {"a bad mark in the middle", plain({0, 100, -100, 900'000, 50, -50, 0}), 7, Outcome::Agreed, 6, 7, 0,
         {0, 1, 2, 4, 5, 6}},
        {"marks that step 2 s a second", plain({0, -1'000'000, -2'000'000, -3'000'000, -4'000'000}), 5,
         Outcome::OutOfStep, 0, 5, 0, {}},
        {"4 of 9 agree", plain({0, 10, 20, 30, 200'000, 350'000, 500'000, 650'000, 800'000}), 9, Outcome::Disagree,
         4, 9, 15, {0, 1, 2, 3}},
        {"5 of 9 is a majority", plain({0, 10, 20, 30, 40, 200'000, 400'000, 600'000, 800'000}), 9, Outcome::Agreed,
         5, 9, 20, {0, 1, 2, 3, 4}},
        // Two of three agree, but three were asked for: at least 3.
        {"2 of 3", plain({0, 100, 700'000}), 3, Outcome::Disagree, 2, 3, 50, {0, 1}},
        {"two asked, both needed", plain({0, 700'000}), 2, Outcome::Disagree, 1, 2, 0, {0}},
        {"one asked", plain({123}), 1, Outcome::Agreed, 1, 1, 123, {0}},
        // Asked for 10, the call ended after 6 that agree: 6 is a majority.
        {"a majority before the call ended", plain({0, 1, 2, 3, 4, 5}), 10, Outcome::Agreed, 6, 6, 2,
         {0, 1, 2, 3, 4, 5}},
        {"too few before the call ended", plain({0, 1, 2, 3, 4}), 10, Outcome::Disagree, 5, 5, 2, {0, 1, 2, 3, 4}},
        // 4.9 ms apart agree at the least tolerance, 5.1 ms do not.
        {"within 5 ms", plain({0, 100, -100, 4'900}), 4, Outcome::Agreed, 4, 4, 50, {0, 1, 2, 3}},
        {"beyond 5 ms", plain({0, 100, -100, 5'100}), 4, Outcome::Agreed, 3, 4, 0, {0, 1, 2}},
        // A jittery line widens the tolerance to 4 x its median deviation.
        {"jitter widens the tolerance", plain({0, 8'000, -8'000, 16'000, -16'000}), 5, Outcome::Agreed, 5, 5, 0,
         {0, 1, 2, 3, 4}},
        // A late "#" among "*": the result comes from the measured marks alone.
        {"measured marks alone",
         {{45'000, A}, {45'100, A}, {44'900, A}, {0, M}, {100, M}, {-100, M}}, 3, Outcome::Agreed, 3, 3, 0,
         {3, 4, 5}},
        {"marks at the assumed delay when none is measured", {{45'000, A}, {45'100, A}, {44'900, A}}, 3,
         Outcome::Agreed, 3, 3, 45'000, {0, 1, 2}},
        // Unbounded marks are not weighed: two bounded ones of three asked.
        {"unbounded marks are not weighed", {{0}, {100}, {900'000, MarkKind::Published, true}}, 3,
         Outcome::Disagree, 2, 2, 50, {0, 1}},
        {"every mark unbounded", {{0, MarkKind::Published, true}, {0, MarkKind::Published, true}}, 2,
         Outcome::ReadLate, 0, 0, 0, {}},
        {"no marks", {}, 5, Outcome::NoMarks, 0, 0, 0, {}},
    };
    for (const auto& k : cases) {
        const std::vector<MarkSample> marks = marksFrom(k.marks);
        const Consensus c = judgeMarks(marks, {.asked = k.asked});
        EXPECT_EQ(c.outcome, k.outcome) << k.name;
        EXPECT_EQ(c.summary.count, k.agree) << k.name;
        EXPECT_EQ(c.summary.judged, k.judged) << k.name;
        if (k.agree > 0) {
            EXPECT_EQ(c.summary.medianMicros, k.median) << k.name;
        }
        EXPECT_EQ(c.members, k.members) << k.name;
    }
}

TEST(MarkConsensus, MarksNeededAndTolerance) {
    const struct {
        int asked, needed;
    } needed[] = {{1, 1}, {2, 2}, {3, 3}, {4, 3}, {5, 3}, {6, 4}, {9, 5}, {10, 6}, {20, 11}};
    for (const auto& k : needed) EXPECT_EQ(marksNeeded(k.asked), k.needed) << k.asked;

    const struct {
        std::vector<std::int64_t> offsets;
        std::int64_t tolerance;
    } tolerances[] = {
        {{}, 5'000},
        {{0, 100, 200}, 5'000},                         // 4 x 100 us is under the least
        {{0, 3'000, -3'000, 6'000, -6'000}, 12'000},    // median deviation 3 ms
        {{0, 1'000'000, 2'000'000, 3'000'000}, 100'000},  // capped
        {{0, kHour, -kHour}, 100'000},                  // no overflow on wild marks
    };
    for (const auto& k : tolerances) EXPECT_EQ(agreementTolerance(k.offsets), k.tolerance);
}

// A leap second in a run: only the marks after it are judged, and they
// must be a majority of those asked for. The Naval Observatory cannot
// announce it: its marks after a month's end stand exactly a second from
// those before. NIST and PTB announce it on the marks before it, and NIST
// names it (23:59:60).
TEST(MarkConsensus, ALeapSecondKeepsOnlyTheMarksAfterIt) {
    // Marks by the second they name after start, their offset, and the leap
    // second they announce; the computer clock keeps no leap second.
    struct Named {
        int second;
        std::int64_t offset;
        int leapWarning = 0;
    };
    const auto named = [](std::int64_t start, std::vector<Named> marks) {
        std::vector<MarkSample> v;
        for (const Named& n : marks) {
            MarkSample m;
            m.trueMicros = start + n.second * 1'000'000LL;
            m.computerMicros = m.trueMicros - n.offset;
            m.leapWarning = n.leapWarning;
            v.push_back(m);
        }
        return v;
    };
    const std::int64_t yearEnd = testing::utcMicros(2016, 12, 31, 23, 59, 56);
    const std::int64_t midJune = testing::utcMicros(2016, 6, 15, 23, 59, 56);
    // 23:59:56 to :59, the leap second's line not used, then 00:00:00 on.
    const std::vector<Named> added = {{0, 0}, {1, 10}, {2, 20}, {3, 30}, {4, -1'000'000}, {5, -999'990}, {6, -999'980}};
    const std::vector<Named> addedAnnounced = {{0, 0, 1},  {1, 10, 1},         {2, 20, 1},        {3, 30, 1},
                                               {4, -1'000'000}, {5, -999'990}, {6, -999'980}};
    // 23:59:59 never comes.
    const std::vector<Named> takenAway = {{0, 0, 2}, {1, 10, 2}, {2, 20, 2}, {4, 1'000'000}, {5, 1'000'010},
                                          {6, 1'000'020}};
    const struct {
        const char* name;
        std::vector<MarkSample> marks;
        MarkRules rules;
        Outcome outcome;
        int agree;
        std::int64_t median;
    } cases[] = {
        {"one added, not announced", named(yearEnd, added), {.asked = 5}, Outcome::Agreed, 3, -999'990},
        {"one added, announced", named(yearEnd, addedAnnounced), {.asked = 5, .leapsAnnounced = true},
         Outcome::Agreed, 3, -999'990},
        // The line of 23:59:60 was read before mark 4: the split is there
        // even with no mark announcing it.
        {"one added, its line read", named(yearEnd, added),
         {.asked = 5, .leapsAnnounced = true, .leapSecondBefore = 4}, Outcome::Agreed, 3, -999'990},
        {"one taken away, announced", named(yearEnd, takenAway), {.asked = 5, .leapsAnnounced = true},
         Outcome::Agreed, 3, 1'000'010},
        // Three after it of seven asked: not a majority of those asked.
        {"too few after it of those asked", named(yearEnd, added), {.asked = 7}, Outcome::TooFewAfterLeap, 3, 0},
        {"too few after an announced one", named(yearEnd, addedAnnounced), {.asked = 7, .leapsAnnounced = true},
         Outcome::TooFewAfterLeap, 3, 0},
        {"a jump of 1.5 s is no leap second",
         named(yearEnd, {{0, 0}, {1, 10}, {2, 20}, {3, 30}, {4, -1'500'000}, {5, -1'499'990}, {6, -1'499'980}}),
         {.asked = 7}, Outcome::Agreed, 4, 15},
        // A whole second's jump anywhere else is marks out of step.
        {"not at a month's end", named(midJune, added), {.asked = 7}, Outcome::OutOfStep, 0, 0},
        // A service that announces its leap seconds and announced none: a
        // jump is a jump.
        {"a jump no mark announced", named(yearEnd, added), {.asked = 7, .leapsAnnounced = true},
         Outcome::OutOfStep, 0, 0},
    };
    for (const auto& k : cases) {
        const Consensus c = judgeMarks(k.marks, k.rules);
        EXPECT_EQ(c.outcome, k.outcome) << k.name;
        EXPECT_EQ(c.summary.count, k.agree) << k.name;
        if (k.outcome == Outcome::Agreed) {
            EXPECT_EQ(c.summary.medianMicros, k.median) << k.name;
        }
        // Never a mark from before the leap second.
        if (k.outcome == Outcome::Agreed && k.median != 15) {
            EXPECT_GE(c.members.front(), 3u) << k.name;
        }
    }
}

// No result text contradicts itself: each outcome names its own cause.
TEST(MarkConsensus, EachOutcomeNamesItsCause) {
    const auto judged = [](Outcome outcome, int count, int judgedMarks, int needed) {
        Consensus c;
        c.outcome = outcome;
        c.summary.count = count;
        c.summary.judged = judgedMarks;
        c.needed = needed;
        return c;
    };
    const struct {
        Consensus c;
        const char* text;
    } cases[] = {
        {judged(Outcome::Disagree, 4, 9, 5), "marks disagree (4 of 9 agree)"},
        // Two weighed, both agree, the third read late: not "2 of 2 agree".
        {judged(Outcome::Disagree, 2, 2, 3), "too few marks read on time (2 of 3 needed)"},
        {judged(Outcome::ReadLate, 0, 0, 3), "marks read late"},
        {judged(Outcome::OutOfStep, 0, 5, 3), "marks out of step with the seconds they name"},
        {judged(Outcome::LinesOutOfStep, 0, 5, 3), "time lines out of step with the seconds they name"},
        {judged(Outcome::TooFewAfterLeap, 2, 2, 3), "too few marks after the leap second (2 of 3 needed)"},
        {judged(Outcome::LeapBeforeTheSet, 0, 0, 0), "leap second during the call"},
        {judged(Outcome::LeapMayBeBeforeTheSet, 0, 0, 0), "a leap second may fall between the marks and the set"},
    };
    for (const auto& k : cases) EXPECT_EQ(noResultText(k.c), k.text);
}

// A set after a month's end that a leap second may have come at is judged
// by the second the last mark stands for, not by when its sample was made:
// a mark of 23:59:57 read four seconds late has a sample in the new month,
// and the time counted on from it holds no leap second that came between.
TEST(MarkConsensus, ALeapSecondMayFallAfterTheSecondTheLastMarkNames) {
    const std::int64_t june57 = testing::utcMicros(1991, 6, 30, 23, 59, 57);
    const std::int64_t july01 = testing::utcMicros(1991, 7, 1, 0, 0, 1);
    const struct {
        const char* name;
        MarkSample last;
        std::int64_t at;
        bool leapsAnnounced;
        bool mayFall;
    } cases[] = {
        {"read late into the new month, no announcing service", {.trueMicros = july01, .namedMicros = june57}, july01,
         false, true},
        {"read on time, no announcing service", {.trueMicros = june57, .namedMicros = june57}, july01, false, true},
        {"announcing service, none announced", {.trueMicros = july01, .namedMicros = june57}, july01, true, false},
        {"announcing service, one announced",
         {.trueMicros = july01, .namedMicros = june57, .leapWarning = 1},
         july01,
         true,
         true},
        {"the set in the marks' month", {.trueMicros = june57, .namedMicros = june57}, june57 + 1'000'000, false, false},
    };
    for (const auto& k : cases)
        EXPECT_EQ(leapSecondMayFallBefore(k.at, k.last, k.leapsAnnounced), k.mayFall) << k.name;
}

// A run's time lines, marked or not, each name the second they were sent
// in: names a whole second out of step with their arrivals are damage,
// a line read late by a fraction of a second is not, and a leap second at
// a month's end moves the names of the new month.
TEST(MarkConsensus, LinesOutOfStepWithTheirArrivals) {
    const std::int64_t t = testing::utcMicros(1991, 6, 15, 15, 30, 0);
    const std::int64_t monthEnd = testing::utcMicros(1991, 7, 1, 0, 0, 0);
    constexpr std::int64_t s = 1'000'000;
    const struct {
        const char* name;
        std::vector<LineSeen> lines;  // named, read (an arbitrary monotonic origin)
        bool outOfStep;
    } cases[] = {
        {"in step", {{t, 5 * s}, {t + s, 6 * s}, {t + 2 * s, 7 * s}}, false},
        {"one line read 0.6 s late", {{t, 5 * s}, {t + s, 6 * s + 600'000}, {t + 2 * s, 7 * s}}, false},
        {"one line a second off", {{t, 5 * s}, {t + 2 * s, 6 * s}, {t + 2 * s, 7 * s}}, true},
        // Swapped in pairs: the marked ones agree among themselves.
        {"lines swapped in pairs",
         {{t + s, 5 * s}, {t, 6 * s}, {t + 3 * s, 7 * s}, {t + 2 * s, 8 * s}},
         true},
        {"an hour off", {{t, 5 * s}, {t + 3600 * s + s, 6 * s}}, true},
        {"a leap second at the month's end",
         {{monthEnd - 2 * s, 5 * s}, {monthEnd - s, 6 * s}, {monthEnd, 8 * s}, {monthEnd + s, 9 * s}},
         false},
        {"one line", {{t, 5 * s}}, false},
    };
    for (const auto& k : cases) EXPECT_EQ(linesOutOfStep(k.lines), k.outOfStep) << k.name;
}

}  // namespace
}  // namespace synclok
