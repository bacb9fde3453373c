// The command line: options beginning with "--", and the letters A and R
// in the rest. One table of options drives the parser, its checks and the
// --help text. The parse result holds everything main wires (the simulator,
// the clock, the feeds, the output); the activities get its run rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/run_rules.h"

namespace synclok {

struct Options {
    std::string commandLine;  // every argument that is not an option (the letters), blanks between
    // What passes to the rules defaults as the rules do.
    std::string com1 = RunRules{}.com1;
    std::string com2 = RunRules{}.com2;
    bool carrierFromText = false;               // --carrier=text
    bool simulate = false;                      // --simulate
    std::optional<std::int64_t> simTimeMicros;  // --sim-time, UTC
    double simOffsetSeconds = 0;                // --sim-offset, positive = fast
    double simLineDelayMs = 0;                  // --sim-line-delay-ms: the built-in line's delay each way
    double simJitterMs = 0;                     // --sim-jitter-ms: plus or minus this on each burst
    bool virtualClock = false;                  // --clock=virtual
    std::string clockLogPath;                   // --clock-log: one line per set of the clock
    std::string service = RunRules{}.service;   // --service: the time service called, by its name
    int speed = 0;                              // --speed: bit/s of its line; 0 for the service's default
    std::vector<std::string> dialCommands;      // --dial, in the order given: whole dial commands to try
    std::optional<double> lineDelaySeconds;     // --line-delay: modem and line, one way; 0 is a line of no delay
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

    // The run measures without setting: a query or a feed to a daemon.
    bool measuresOnly() const { return query || !chronySock.empty() || shmUnit.has_value(); }
    RunKind runKind() const {
        return query ? RunKind::Query : measuresOnly() ? RunKind::Feed : RunKind::Set;
    }
    // The run was asked to be automatic, by a letter A or an option that
    // only makes sense unattended.
    bool automatic() const { return measuresOnly() || commandLine.find_first_of("Aa") != std::string::npos; }
    // Marks taken on each call: as --samples gave, else 10 for a run that
    // only measures and 1 for a set.
    int marksPerCall() const { return samples > 0 ? samples : measuresOnly() ? 10 : 1; }
    // What the activities are to do. The console's colours and where the
    // program runs from are not on the command line: main fills them in.
    RunRules rules() const;
};

Options parseCommandLine(const std::vector<std::string>& args);
// Parses YYYY-MM-DDTHH:MM:SSZ into microseconds since the epoch.
std::optional<std::int64_t> parseUtcTime(const std::string& text);

// The --help text, built from the same table as the parser.
const std::string& usage();
// What a usage error prints on standard error: the reason, then where to look.
std::string usageErrorText(const std::string& reason);

}  // namespace synclok
