// The run's status, an unattended run's reason for ending, and the result
// line made from what the run found.
#include "shell/ending.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "shell/shell.h"

namespace synclok {
namespace {

// Said of every figure taken at NIST's default advance instead of the
// measured line delay.
constexpr std::string_view kUncalibratedSuffix = ", uncalibrated";

std::string printed(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Seconds with six decimals and a sign; a zero never reads "-0.000000".
std::string signedSeconds(double s) { return printed("%+.6f", std::round(s * 1e6) == 0 ? 0.0 : s); }

// The correction to a tenth of a millisecond; "+0.0000", never "-0.0000".
std::string correctionText(double seconds) {
    double tenthsOfMs = std::round(seconds * 10'000);
    if (tenthsOfMs == 0) tenthsOfMs = 0;
    return printed("%+.4f", tenthsOfMs / 10'000);
}

std::string counted(int n, const char* one) { return std::to_string(n) + " " + one + (n == 1 ? "" : "s"); }

// "offset +0.012345 s (median of 10 marks, spread 0.21 ms): the clock is
// 12.3 ms slow".
std::string measuredText(const RunResult& r) {
    const double offset = r.offsetSeconds.value_or(0);
    // Positive: true time is ahead, so the computer clock is behind it.
    const double away = std::fabs(offset);
    const std::string amount = away < 1 ? printed("%.1f", away * 1000) + " ms" : printed("%.3f", away) + " s";
    return "offset " + signedSeconds(offset) + " s " + consensusText(r) + ": the clock is " + amount +
           (offset < 0 ? " fast" : " slow");
}

// "fed 10 samples to chronyd at PATH, median offset +0.250123 s (median of
// 10 marks, spread 0.21 ms)"; samples that had grown too old to send are
// said: "fed 9 samples (1 too old to send) to ...".
std::string fedText(const RunResult& r, const RunResult::Feed& feed) {
    std::string text = "fed " + counted(feed.sent, "sample");
    if (feed.tooOld > 0) text += " (" + std::to_string(feed.tooOld) + " too old to send)";
    return text + " to " + feed.name + ", median offset " + signedSeconds(r.offsetSeconds.value_or(0)) + " s " +
           consensusText(r);
}

std::string setText(const RunResult& r) {
    std::string line = "clock set to " + r.setTo + ", correction " + correctionText(r.correctionSeconds.value_or(0)) +
                       " s";
    // A set from one mark has no consensus to speak of.
    if (r.spreadMs) line += " " + consensusText(r);
    return line;
}

}  // namespace

std::string consensusText(const RunResult& r) {
    const int marks = r.marks.value_or(0);
    const int used = r.marksUsed.value_or(marks);
    std::string text = "(median of ";
    if (used < marks) text += std::to_string(used) + " of " + counted(marks, "mark") + ", " + std::to_string(marks - used) + " rejected";
    else text += counted(marks, "mark");
    if (r.marksUnpaired > 0) text += ", " + std::to_string(r.marksUnpaired) + " unpaired";
    return text + ", spread " + printed("%.2f", r.spreadMs.value_or(0)) + " ms)";
}

std::string_view failurePrefix(RunKind kind) {
    switch (kind) {
    case RunKind::Query: return "offset not measured: ";
    case RunKind::Feed: return "not fed: ";
    case RunKind::Set: break;
    }
    return "clock not set: ";
}

std::string resultLine(const RunResult& r, RunKind kind) {
    const std::string_view uncalibrated = r.calibrated == false ? kUncalibratedSuffix : "";
    std::string line;
    switch (r.outcome) {
    case RunOutcome::None: return {};
    case RunOutcome::Failed: return std::string(failurePrefix(kind)) + r.error;
    case RunOutcome::Skipped: return r.error;
    case RunOutcome::Set:
        return setText(r) + std::string(uncalibrated) + (r.besideTheSet.empty() ? "" : "; " + r.besideTheSet);
    case RunOutcome::Measured: return measuredText(r) + std::string(uncalibrated);
    case RunOutcome::Fed:
        for (const RunResult::Feed& feed : r.feeds) {
            if (!line.empty()) line += "\n";
            line += fedText(r, feed) + std::string(uncalibrated);
        }
        return line;
    }
    return line;
}

Next endRun(Shell& sh, int exitStatus) {
    sh.ending.exitStatus = exitStatus;
    return Next::End;
}

void recordFailure(Shell& sh, std::string_view cause) {
    sh.ending.result.outcome = RunOutcome::Failed;
    sh.ending.result.error = std::string(cause);
}

Next endUnattendedRun(Shell& sh, std::string_view notice, int exitStatus) {
    recordFailure(sh, notice);
    sh.closeAllFiles();
    return endRun(sh, exitStatus);
}

}  // namespace synclok
