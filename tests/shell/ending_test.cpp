// The result line, made from the run's record: what each outcome says, and
// the words a failure starts with by what the run was for.
#include "shell/ending.h"

#include <gtest/gtest.h>

#include "app/options.h"

namespace synclok {
namespace {

RunResult measured(double offset, int marks, int used, double spreadMs) {
    RunResult r;
    r.outcome = RunOutcome::Measured;
    r.offsetSeconds = offset;
    r.marks = marks;
    r.marksUsed = used;
    r.spreadMs = spreadMs;
    return r;
}

TEST(ResultLine, EachOutcomeInItsWords) {
    RunResult fed = measured(0.250123, 10, 10, 0.01);
    fed.outcome = RunOutcome::Fed;
    fed.feeds = {{"chronyd at /run/x.sock", 10, 0}};
    RunResult fedUncalibrated = fed;
    fedUncalibrated.calibrated = false;
    fedUncalibrated.marks = fedUncalibrated.marksUsed = 1;
    fedUncalibrated.feeds = {{"chronyd at /run/x.sock", 1, 0}};
    fedUncalibrated.offsetSeconds = -0.0000001;
    // Agreeing samples that had grown too old to send by their turn.
    RunResult fedOneTooOld = measured(0, 9, 8, 0);
    fedOneTooOld.outcome = RunOutcome::Fed;
    fedOneTooOld.feeds = {{"SHM unit 2", 7, 1}};
    RunResult fedTwoTooOld = measured(0, 10, 10, 0);
    fedTwoTooOld.outcome = RunOutcome::Fed;
    fedTwoTooOld.feeds = {{"SHM unit 2", 8, 2}};
    // Marks and lines skipped as not each other's, beside those rejected.
    RunResult unpaired = measured(0.5, 9, 8, 0.21);
    unpaired.marksUnpaired = 2;
    RunResult set;
    set.outcome = RunOutcome::Set;
    set.setTo = "11:30:45 06-15-1991 Eastern Daylight Time";
    set.correctionSeconds = -0.00004;
    RunResult setFromMarks = set;
    setFromMarks.marks = setFromMarks.marksUsed = 5;
    setFromMarks.spreadMs = 1.234;
    setFromMarks.calibrated = true;
    const struct {
        RunResult result;
        RunKind kind;
        const char* line;
    } cases[] = {
        {measured(0.012345, 10, 10, 0.21), RunKind::Query,
         "offset +0.012345 s (median of 10 marks, spread 0.21 ms): the clock is 12.3 ms slow"},
        {measured(-2.3, 1, 1, 0), RunKind::Query,
         "offset -2.300000 s (median of 1 mark, spread 0.00 ms): the clock is 2.300 s fast"},
        {measured(-0.999949, 3, 3, 0.01), RunKind::Query,
         "offset -0.999949 s (median of 3 marks, spread 0.01 ms): the clock is 999.9 ms fast"},
        // Marks left out of the median are counted as such.
        {measured(0.5, 9, 8, 0.21), RunKind::Query,
         "offset +0.500000 s (median of 8 of 9 marks, 1 rejected, spread 0.21 ms): the clock is 500.0 ms slow"},
        {unpaired, RunKind::Query,
         "offset +0.500000 s (median of 8 of 9 marks, 1 rejected, 2 unpaired, spread 0.21 ms): the clock is 500.0 ms "
         "slow"},
        {fed, RunKind::Feed,
         "fed 10 samples to chronyd at /run/x.sock, median offset +0.250123 s (median of 10 marks, spread 0.01 ms)"},
        {fedUncalibrated, RunKind::Feed,
         "fed 1 sample to chronyd at /run/x.sock, median offset +0.000000 s (median of 1 mark, spread 0.01 ms), "
         "uncalibrated"},
        {fedOneTooOld, RunKind::Feed,
         "fed 7 samples (1 too old to send) to SHM unit 2, median offset +0.000000 s (median of 8 of 9 "
         "marks, 1 rejected, spread 0.00 ms)"},
        {fedTwoTooOld, RunKind::Feed,
         "fed 8 samples (2 too old to send) to SHM unit 2, median offset +0.000000 s (median of 10 "
         "marks, spread 0.00 ms)"},
        {set, RunKind::Set, "clock set to 11:30:45 06-15-1991 Eastern Daylight Time, correction +0.0000 s"},
        {setFromMarks, RunKind::Set,
         "clock set to 11:30:45 06-15-1991 Eastern Daylight Time, correction +0.0000 s (median of 5 marks, spread "
         "1.23 ms)"},
        {{}, RunKind::Set, ""},
    };
    for (const auto& k : cases) EXPECT_EQ(resultLine(k.result, k.kind), k.line);
}

TEST(ResultLine, AFailureSaysWhatWasNotDone) {
    RunResult r;
    r.outcome = RunOutcome::Failed;
    r.error = "Unable to Complete Call";
    EXPECT_EQ(resultLine(r, RunKind::Set), "clock not set: Unable to Complete Call");
    EXPECT_EQ(resultLine(r, RunKind::Query), "offset not measured: Unable to Complete Call");
    EXPECT_EQ(resultLine(r, RunKind::Feed), "not fed: Unable to Complete Call");
}

TEST(ResultLine, TheKindComesFromTheOptions) {
    Options o;
    EXPECT_EQ(o.rules().kind, RunKind::Set);
    o.query = true;
    EXPECT_EQ(o.rules().kind, RunKind::Query);
    o.query = false;
    o.shmUnit = 2;
    EXPECT_EQ(o.rules().kind, RunKind::Feed);
    o.shmUnit.reset();
    o.chronySock = "/run/x.sock";
    EXPECT_EQ(o.rules().kind, RunKind::Feed);
}

}  // namespace
}  // namespace synclok
