// The command line: options beginning with "--", and the letters A and R
// in the rest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace synclok {

struct CommandLine {
    std::string letters;  // every argument that is not an option, joined
    std::string com1 = "/dev/ttyS0";
    std::string com2 = "/dev/ttyS1";
    bool simulate = false;
    std::optional<std::int64_t> simTimeMicros;  // --sim-time, UTC
    double simOffsetSeconds = 0;                // --sim-offset, positive = fast
    bool virtualClock = false;                  // --clock=virtual
    bool carrierFromText = false;               // --carrier=text
    bool help = false;
    bool version = false;
    std::string error;  // set when the command line cannot be used
};

CommandLine parseCommandLine(const std::vector<std::string>& args);
// Parses YYYY-MM-DDTHH:MM:SSZ into microseconds since the epoch.
std::optional<std::int64_t> parseUtcTime(const std::string& text);

extern const char* const kUsage;
// What a usage error prints on standard error: the reason, then where to look.
std::string usageErrorText(const std::string& reason);

}  // namespace synclok
