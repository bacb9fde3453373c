// The command line: options beginning with "--", and the letters A and R
// in the rest. One table of options drives the parser, its checks and the
// --help text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/options.h"

namespace synclok {

Options parseCommandLine(const std::vector<std::string>& args);
// Parses YYYY-MM-DDTHH:MM:SSZ into microseconds since the epoch.
std::optional<std::int64_t> parseUtcTime(const std::string& text);

// The --help text, built from the same table as the parser.
const std::string& usage();
// What a usage error prints on standard error: the reason, then where to look.
std::string usageErrorText(const std::string& reason);

}  // namespace synclok
