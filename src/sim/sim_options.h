// The command line of synclok-sim: where its true time stands, when it
// ends, where it logs, and the modem's and services' fault knobs.
#pragma once

#include <string>
#include <vector>

#include "sim/sim_modem.h"

namespace synclok {

struct SimCommandLine {
    double trueOffsetSeconds = 0;  // --true-offset: true time minus CLOCK_REALTIME
    int calls = 0;                 // --calls: end after this many calls; 0 never
    std::string logPath;           // --log: one line per on-time CR written
    SimModem::Faults faults;       // every other option
    bool help = false;
    bool version = false;
    std::string error;  // set when the command line cannot be used
};

// Parses the arguments after the program name.
SimCommandLine parseSimCommandLine(const std::vector<std::string>& args);

// The --help text, built from the same table as the parser.
const std::string& simUsage();

}  // namespace synclok
