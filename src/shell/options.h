// What the program was started with: its command line, once parsed, and
// whether the console shows colours. One record from the parser in main to
// every activity that asks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace synclok {

// What a run may do with the marks it takes, from its options alone: set
// the clock, measure it (--query), or hand the marks to a daemon.
enum class RunKind { Set, Query, Feed };

struct Options {
    std::string commandLine;  // every argument that is not an option (the letters), blanks between
    std::string com1 = "/dev/ttyS0";
    std::string com2 = "/dev/ttyS1";
    bool carrierFromText = false;               // --carrier=text
    bool simulate = false;                      // --simulate
    std::optional<std::int64_t> simTimeMicros;  // --sim-time, UTC
    double simOffsetSeconds = 0;                // --sim-offset, positive = fast
    double simLineDelayMs = 0;                  // --sim-line-delay-ms: the built-in line's delay each way
    double simJitterMs = 0;                     // --sim-jitter-ms: plus or minus this on each burst
    bool virtualClock = false;                  // --clock=virtual
    std::string clockLogPath;                   // --clock-log: one line per set of the clock
    std::string service = "usno";               // --service: the time service called, by its name
    int speed = 0;                              // --speed: bit/s of its line; 0 for the service's default
    std::vector<std::string> dialCommands;      // --dial, in the order given: whole dial commands to try
    double lineDelaySeconds = 0;                // --line-delay: modem and line, one way, added to the set
    bool noScreen = false;                      // --no-screen: screens not drawn, their lines to stderr
    int samples = 0;                            // --samples: marks per call; 0 when not given
    bool query = false;                         // --query: measure the clock, set nothing
    std::string chronySock;                     // --chrony-sock: chronyd's SOCK reference clock
    std::optional<int> shmUnit;                 // --shm: the NTP shared-memory unit
    std::optional<double> maxStepSeconds;       // --max-step: the largest automatic step
    bool rtc = false;                           // --rtc: the hardware clock after a step
    bool noRealtime = false;                    // --no-realtime: the marks wait at normal priority
    bool json = false;                          // --json: the result as one JSON object on stdout
    bool ifUnsynchronized = false;              // --if-unsynchronized: no call while another source keeps the clock
    bool help = false;
    bool version = false;
    std::string error;  // set when the command line cannot be used

    // Not from the command line: the console has no colours, or NO_COLOR
    // asks for none.
    bool monochrome = false;
    // Not from the command line: where KS360.DAT is looked for, for the
    // words of a run that cannot find it.
    std::string workingDirectory = ".";
    // Not from the command line: the shipped default settings file, which a
    // run without a screen names for the administrator to copy.
    std::string defaultScriptFile = "/usr/share/synclok/KS360.DAT";

    // The run measures without setting: a query or a feed to a daemon.
    bool measuresOnly() const { return query || !chronySock.empty() || shmUnit.has_value(); }
    RunKind runKind() const {
        return query ? RunKind::Query : measuresOnly() ? RunKind::Feed : RunKind::Set;
    }
    // Options that only make sense unattended start the time set at once.
    bool impliesAutomatic() const { return measuresOnly(); }
    // The line delay the user entered; a delay of 0 is no line and counts
    // as none entered.
    std::optional<double> enteredLineDelay() const {
        return lineDelaySeconds > 0 ? std::optional<double>(lineDelaySeconds) : std::nullopt;
    }
    // Marks taken on each call: as given, else 10 for a run that only
    // measures and 1 for a set.
    int marksPerCall() const { return samples > 0 ? samples : measuresOnly() ? 10 : 1; }
    // The run was asked to be automatic, by a letter A or an option.
    bool automatic() const {
        return impliesAutomatic() || commandLine.find_first_of("Aa") != std::string::npos;
    }
};

}  // namespace synclok
