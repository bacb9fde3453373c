// How an activity or the error trap ends the run, and what the run found.
//
// The program ends one way: it reaches Next::End with the status in
// RunEnding::exitStatus. An activity returns what endRun gives; the trap
// throws it as a Jump. The top level then leaves the last screen as the
// shell will find it.
//
// What an automatic run found is one record, RunResult, filled by the
// activity that found it. The result line a person reads and the JSON a
// script reads are both made from it, so the two never tell different
// stories.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/next.h"
#include "shell/run_rules.h"

namespace synclok {

class Shell;

// The exit statuses a script can act on. Failed is worth another try later;
// Config needs an administrator first (no settings file, a clock log that
// cannot be opened), found before any call, so a unit should not restart.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitConfig = 78;  // EX_CONFIG of sysexits.h

enum class RunOutcome {
    None,      // no result: an interactive run, or one that never got to the marks
    Set,       // the clock was set
    Measured,  // --query: the offset was measured
    Fed,       // the marks went to the daemon
    Failed,    // the run's aim was not reached; error says why
    Skipped,   // nothing needed doing, no call was made
};

// What a run found. A field that does not apply to the run stays empty.
struct RunResult {
    RunOutcome outcome = RunOutcome::None;
    std::string service;                     // the service called, by its option name ("usno")
    std::optional<double> offsetSeconds;     // true time minus the computer clock, at the marks
    std::optional<double> correctionSeconds; // how far the set moved the clock, date and time
    std::optional<int> marks;                // marks taken on the call
    std::optional<int> marksUsed;            // of them, those the offset was made from
    int marksUnpaired = 0;                   // marks and time lines skipped as not each other's
    std::optional<double> spreadMs;          // largest minus smallest offset of the marks used
    std::optional<bool> calibrated;          // NIST: the marks were advanced by the measured line delay
    std::optional<double> lineDelaySeconds;  // the one-way line delay the marks were corrected by
    // Whether the local time the lines named was checked against the legal
    // time of the laboratory dialled (false: --dial reached a number no
    // service owns); nothing when they name none.
    std::optional<bool> localTimeChecked;
    std::optional<std::int64_t> utcMicros;   // true UTC of the (last) mark used
    std::string error;                       // Failed: the cause, in words
    // Set: what failed beside the set, which stays made ("clock log not
    // written: /var/log/x: No space left on device").
    std::string besideTheSet;

    // For the result line only.
    std::string setTo;               // Set: "11:30:45 06-15-1991 Eastern Daylight Time"
    // Fed: where to ("chronyd at /run/x.sock"), how many samples went
    // there, and how many agreeing ones were not sent, grown too old for
    // the daemon by their turn.
    struct Feed {
        std::string name;
        int sent = 0;
        int tooOld = 0;
    };
    std::vector<Feed> feeds;
};

// "(median of 10 marks, spread 0.21 ms)", or with marks left out
// "(median of 8 of 9 marks, 1 rejected, spread 0.21 ms)", and with marks
// or time lines skipped as not each other's "(median of 10 marks, 2
// unpaired, spread 0.21 ms)".
std::string consensusText(const RunResult& r);
// The one line a finished automatic run says, made from the record: the
// set, the measurement, a line per feed, or the failure with the prefix of
// the run's kind ("clock not set: ", "offset not measured: ", "not fed: ").
// Empty without a result.
std::string resultLine(const RunResult& r, RunKind kind);
// What a failure is said to have stopped, by the run's kind.
std::string_view failurePrefix(RunKind kind);

// How the run ends: its exit status, the kept last screen (false only for
// Esc's clean exit), a message for standard error after the terminal is
// restored, and what an automatic run found.
struct RunEnding {
    int exitStatus = kExitDone;
    bool keepScreenAtExit = true;
    std::string exitMessage;
    RunKind kind = RunKind::Set;
    RunResult result;

    std::string resultLine() const { return synclok::resultLine(result, kind); }
};

// Records exitStatus as the run's and returns Next::End.
Next endRun(Shell& sh, int exitStatus);
// The end of an automatic run that could not do its work: nobody is at the
// keyboard, so where an interactive run would wait for a key or show the
// main screen again, the run ends with exitStatus. The last screen stays;
// the result says why, in the words of the failure's notice.
Next endUnattendedRun(Shell& sh, std::string_view notice, int exitStatus = kExitFailed);
// Records the run as failed for cause, the values found so far kept.
void recordFailure(Shell& sh, std::string_view cause);

}  // namespace synclok
