// What the activities may do on this run, and how: the letters, what the
// marks are for, how to call and how far a set may go. Made once from the
// command line and the console; the simulator's knobs and the wiring of the
// clock and the feeds stay with the command line, where main builds them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace synclok {

// What a run may do with the marks it takes: set the clock, measure it
// (--query), or hand the marks to a daemon.
enum class RunKind { Set, Query, Feed };

struct RunRules {
    std::string letters;  // the letters A and R given, blanks between
    RunKind kind = RunKind::Set;
    int marksPerCall = 1;                     // as given, else 10 for a run that only measures and 1 for a set
    std::string service = "usno";             // the time service called, by its name
    int speed = 0;                            // bit/s of its line; 0 for the service's default
    std::vector<std::string> dialCommands;    // whole dial commands to try, in order, in place of the settings'
    bool carrierFromText = false;             // the carrier is the modem's CONNECT, not its DCD line
    // Entered: modem and line, one way; 0 is a line of no delay. None: a
    // mark of an assumed delay keeps the service's assumption.
    std::optional<double> lineDelaySeconds;
    std::optional<double> maxStepSeconds;     // the largest automatic step
    bool rtc = false;                         // the hardware clock after a step
    bool noScreen = false;                    // screens not drawn, their lines to stderr
    bool ifUnsynchronized = false;            // no call while another source keeps the clock
    bool monochrome = false;                  // the console has no colours, or NO_COLOR asks for none
    std::string com1 = "/dev/ttyS0";
    std::string com2 = "/dev/ttyS1";
    // Where KS360.DAT is looked for, for the words of a run that cannot find it.
    std::string workingDirectory = ".";
    // The shipped default settings file, which a run without a screen names
    // for the administrator to copy.
    std::string defaultScriptFile = "/usr/share/synclok/KS360.DAT";

    // The run measures without setting: a query or a feed to a daemon.
    bool measuresOnly() const { return kind != RunKind::Set; }
    // A run that only measures is unattended: its time set starts at once.
    bool impliesAutomatic() const { return measuresOnly(); }
};

}  // namespace synclok
