// Parsing of the command line.
#include "app/options.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace synclok {

const char* const kUsage =
    "Usage: synclok [OPTIONS] [A] [R]\n"
    "Sets the computer's clock from the dial-up time service through a Hayes modem.\n"
    "\n"
    "  A                  automatic time set: dial at once and end, without waiting\n"
    "                     for a key, when the clock is set (exit 0) or no try is left\n"
    "                     (exit 1)\n"
    "  R                  redial a failed call up to ten times\n"
    "                     (the letters in either case, apart or together: A R, ar)\n"
    "  --com1=PATH        device for COM1: (default /dev/ttyS0)\n"
    "  --com2=PATH        device for COM2: (default /dev/ttyS1)\n"
    "  --carrier=dcd|text how carrier is detected: the modem's DCD line (default),\n"
    "                     or its connect and no-carrier messages, for lines without DCD\n"
    "                     (pseudo-terminals, some USB adapters)\n"
    "  --clock=system     set the machine's real clock (the default)\n"
    "  --clock=virtual    keep the computer clock in memory: start at the system time\n"
    "                     plus --sim-offset, never set the real clock\n"
    "  --simulate         built-in modem and time service, virtual clock\n"
    "  --sim-time=YYYY-MM-DDTHH:MM:SSZ   start the simulated true time there (UTC,\n"
    "                     years 1980 to 2099); needs --simulate\n"
    "  --sim-offset=SECONDS              virtual clock's start offset from true time\n"
    "                     (positive means fast, at most 100 years either way);\n"
    "                     needs --simulate or --clock=virtual\n"
    "  --help             show this help and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "Settings are read from KS360.DAT in the current directory; captures go to\n"
    "usnocap1.txt. Setting the real clock needs root or CAP_SYS_TIME.\n";

namespace {

// The years the clock can be set to, and how far the virtual clock may
// start from true time: far enough for any test, near enough that every
// date shown keeps four digits.
constexpr int kFirstYear = 1980;
constexpr int kLastYear = 2099;
constexpr double kMaxOffsetSeconds = 100 * 365.25 * 86400;

// A word of the letters: A and R in either case, blanks between.
bool lettersOnly(const std::string& word) { return word.find_first_not_of("AaRr ") == std::string::npos; }

// What a combination of options cannot mean, or empty.
std::string conflict(const CommandLine& c, bool offsetGiven, bool systemClockAsked) {
    if (c.simulate && systemClockAsked)
        return "--clock=system cannot be used with --simulate: the simulated time would set the real clock";
    if (offsetGiven && !c.simulate && !c.virtualClock) return "--sim-offset needs --simulate or --clock=virtual";
    if (c.simTimeMicros && !c.simulate) return "--sim-time needs --simulate";
    return {};
}

}  // namespace

std::string usageErrorText(const std::string& reason) { return "synclok: " + reason + "\nTry 'synclok --help'\n"; }

std::optional<std::int64_t> parseUtcTime(const std::string& text) {
    int y, mo, d, h, mi, s;
    char z = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &z) != 7 || z != 'Z')
        return std::nullopt;
    using namespace std::chrono;
    year_month_day ymd{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 || s < 0) return std::nullopt;
    std::int64_t secs = sys_days{ymd}.time_since_epoch().count() * 86400LL + h * 3600 + mi * 60 + s;
    return secs * 1'000'000;
}

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine c;
    bool offsetGiven = false, systemClockAsked = false;
    auto value = [](const std::string& a, const std::string& name) -> std::optional<std::string> {
        if (a.rfind(name + "=", 0) == 0) return a.substr(name.size() + 1);
        return std::nullopt;
    };
    for (const std::string& a : args) {
        if (a.rfind("--", 0) != 0) {
            if (a.rfind('-', 0) == 0) c.error = "unknown option '" + a + "'";
            // Anything else that holds an "a" would start a time set.
            else if (!lettersOnly(a)) c.error = "unexpected '" + a + "': the only words are the letters A and R";
            else {
                if (!c.letters.empty()) c.letters += ' ';
                c.letters += a;
            }
        } else if (a == "--help") c.help = true;
        else if (a == "--version") c.version = true;
        else if (a == "--simulate") c.simulate = true;
        else if (auto v = value(a, "--com1")) c.com1 = *v;
        else if (auto v2 = value(a, "--com2")) c.com2 = *v2;
        else if (auto v3 = value(a, "--sim-time")) {
            c.simTimeMicros = parseUtcTime(*v3);
            if (!c.simTimeMicros) c.error = "invalid --sim-time (want YYYY-MM-DDTHH:MM:SSZ): " + *v3;
            else if (int y = std::stoi(*v3); y < kFirstYear || y > kLastYear)
                c.error = "--sim-time outside the years the clock can be set to (" + std::to_string(kFirstYear) +
                          " to " + std::to_string(kLastYear) + "): " + *v3;
        } else if (auto v4 = value(a, "--sim-offset")) {
            char* end = nullptr;
            c.simOffsetSeconds = std::strtod(v4->c_str(), &end);
            offsetGiven = true;
            // strtod takes nan and inf, and turns 1e400 into inf.
            if (v4->empty() || *end != '\0' || !std::isfinite(c.simOffsetSeconds) ||
                std::fabs(c.simOffsetSeconds) > kMaxOffsetSeconds)
                c.error = "invalid --sim-offset (want seconds, at most 100 years either way): " + *v4;
        } else if (auto v5 = value(a, "--clock")) {
            if (*v5 == "virtual") c.virtualClock = true;
            else if (*v5 == "system") c.virtualClock = false;
            else c.error = "invalid --clock (want virtual or system): " + *v5;
            systemClockAsked = *v5 == "system";
        } else if (auto v6 = value(a, "--carrier")) {
            if (*v6 == "text") c.carrierFromText = true;
            else if (*v6 == "dcd") c.carrierFromText = false;
            else c.error = "invalid --carrier (want dcd or text): " + *v6;
        } else {
            c.error = "unknown option '" + a + "'";
        }
        if (!c.error.empty()) return c;
    }
    c.error = conflict(c, offsetGiven, systemClockAsked);
    return c;
}

}  // namespace synclok
