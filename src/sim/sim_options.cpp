// Parsing of synclok-sim's command line. Every option is one row of a
// table (platform/option_table.h): its name, what kind of value it takes
// and where the value goes, so the parser, the checks and the usage text
// cannot drift apart.
#include "sim/sim_options.h"

#include <cmath>
#include <span>
#include <string_view>
#include <utility>

#include "platform/option_table.h"

namespace synclok {
namespace {

// A hundred years of offset either way keeps every date in four digits.
constexpr double kHundredYears = 100 * 365.25 * 86400;

std::int64_t micros(double seconds) { return static_cast<std::int64_t>(std::llround(seconds * 1e6)); }

// The words of --dial-answer, in the order of SimModem::DialAnswer.
SimModem::DialAnswer dialAnswerNamed(const std::string& word) {
    using A = SimModem::DialAnswer;
    constexpr std::pair<std::string_view, A> kNames[] = {
        {"busy", A::Busy},       {"no-answer", A::NoAnswer},       {"no-dialtone", A::NoDialtone},
        {"delayed", A::Delayed}, {"blacklisted", A::Blacklisted}, {"error", A::Error},
    };
    for (const auto& [name, answer] : kNames)
        if (word == name) return answer;
    return A::NoCarrier;
}

using Row = OptionRow<SimCommandLine>;
using K = OptionKind;

const Row kOptions[] = {
    {.name = "--true-offset", .kind = K::Number, .value = "S", .help = "true time minus the system clock (default 0)",
     .apply = [](SimCommandLine& c, const OptionValue& v) { c.trueOffsetSeconds = v.number; },
     .low = -kHundredYears, .high = kHundredYears},
    {.name = "--calls", .kind = K::Count, .value = "N",
     .help = "end after N calls have connected and ended (default: never)",
     .apply = [](SimCommandLine& c, const OptionValue& v) { c.calls = static_cast<int>(v.number); },
     .low = 0, .high = 1000000},
    {.name = "--log", .kind = K::Text, .value = "FILE",
     .help = "per on-time mark written: the second it marks, the world time in us its start bit left the "
             "service, and CLOCK_REALTIME and CLOCK_MONOTONIC in ns right after it was written",
     .apply = [](SimCommandLine& c, const OptionValue& v) { c.logPath = v.text; }},
    {.name = "--silent", .kind = K::Switch, .value = "", .help = "the modem neither echoes nor answers",
     .apply = [](SimCommandLine& c, const OptionValue&) { c.faults.silent = true; }},
    {.name = "--no-echo", .kind = K::Switch, .value = "", .help = "commands are not echoed",
     .apply = [](SimCommandLine& c, const OptionValue&) { c.faults.noEcho = true; }},
    {.name = "--no-dial-echo", .kind = K::Switch, .value = "", .help = "a dial command is neither echoed nor acted on",
     .apply = [](SimCommandLine& c, const OptionValue&) { c.faults.noDialEcho = true; }},
    {.name = "--busy", .kind = K::Switch, .value = "", .help = "every dial ends in BUSY",
     .apply = [](SimCommandLine& c, const OptionValue&) { c.faults.busy = true; }},
    {.name = "--dial-answer", .kind = K::Word, .value = "busy|no-answer|no-dialtone|delayed|blacklisted|error|no-carrier",
     .help = "every dial ends in this result code after the ring delay (error at once)",
     .apply = [](SimCommandLine& c, const OptionValue& v) { c.faults.dialAnswer = dialAnswerNamed(v.text); }},
    {.name = "--never-connects", .kind = K::Switch, .value = "", .help = "every dial rings, then NO CARRIER",
     .apply = [](SimCommandLine& c, const OptionValue&) { c.faults.neverConnects = true; }},
    {.name = "--ring-delay", .kind = K::Number, .value = "S", .help = "from dial to CONNECT (default 8)",
     .apply = [](SimCommandLine& c, const OptionValue& v) { c.faults.ringDelay = micros(v.number); },
     .low = 0, .high = 3600},
    {.name = "--no-answer-delay", .kind = K::Number, .value = "S",
     .help = "from dial to NO CARRIER when nobody answers (default 45)",
     .apply = [](SimCommandLine& c, const OptionValue& v) { c.faults.noAnswerDelay = micros(v.number); },
     .low = 0, .high = 3600},
    {.name = "--service-start-delay", .kind = K::Number, .value = "S",
     .help = "from CONNECT to the service's first words (default 3)",
     .apply = [](SimCommandLine& c, const OptionValue& v) { c.faults.serviceStartDelay = micros(v.number); },
     .low = 0, .high = 3600},
    {.name = "--carrier-lost-after", .kind = K::Number, .value = "S", .help = "the line drops this long after CONNECT",
     .apply = [](SimCommandLine& c, const OptionValue& v) { c.faults.carrierLostAfter = micros(v.number); },
     .low = 0, .high = 86400},
    {.name = "--on-time-offset-us", .kind = K::Count, .value = "N",
     .help = "the time number's on-time mark's lag behind the second, in us (default 1700, the real service's)",
     .apply = [](SimCommandLine& c, const OptionValue& v)
         { c.faults.time.onTimeOffsetMicros = static_cast<std::int64_t>(v.number); },
     .low = 0, .high = 999999},
    {.name = "--line-delay-ms", .kind = K::Number, .value = "D",
     .help = "while connected, bytes both ways take D ms on the telephone line (default 0)",
     .apply = [](SimCommandLine& c, const OptionValue& v) { c.faults.lineDelay = micros(v.number / 1000); },
     .low = 0, .high = 10000},
    {.name = "--jitter-ms", .kind = K::Number, .value = "J",
     .help = "each burst of bytes takes the line delay plus or minus up to J ms, never overtaking (default 0)",
     .apply = [](SimCommandLine& c, const OptionValue& v) { c.faults.jitter = micros(v.number / 1000); },
     .low = 0, .high = 10000},
    {.name = "--jitter-seed", .kind = K::Count, .value = "N", .help = "seed of the jitter (default 1)",
     .apply = [](SimCommandLine& c, const OptionValue& v)
         { c.faults.jitterSeed = static_cast<std::uint32_t>(v.number); },
     .low = 0, .high = 4294967295.0},
    {.name = "--noise", .kind = K::Count, .value = "N", .help = "random bytes after each time line",
     .apply = [](SimCommandLine& c, const OptionValue& v)
         { c.faults.time.noisePerSecond = static_cast<int>(v.number); },
     .low = 0, .high = 90},
    {.name = "--noise-seed", .kind = K::Count, .value = "N", .help = "seed of the noise bytes (default 1)",
     .apply = [](SimCommandLine& c, const OptionValue& v)
         { c.faults.time.noiseSeed = static_cast<std::uint32_t>(v.number); },
     .low = 0, .high = 4294967295.0},
    {.name = "--bad-lines", .kind = K::List, .value = "LIST", .help = "time lines (0 = first) sent damaged, e.g. 0,2",
     .apply = [](SimCommandLine& c, const OptionValue& v) { c.faults.time.badLines = v.list; },
     .low = 0, .high = 1000000},
    {.name = "--wrong-lines", .kind = K::List, .value = "LIST",
     .help = "time lines (0 = first) that name a time --wrong-by seconds off, e.g. 0,4",
     .apply = [](SimCommandLine& c, const OptionValue& v) { c.faults.time.wrongLines = v.list; },
     .low = 0, .high = 1000000},
    {.name = "--wrong-by", .kind = K::Number, .value = "S",
     .help = "how far the --wrong-lines are off, in whole seconds (default 3600)",
     .apply = [](SimCommandLine& c, const OptionValue& v)
         { c.faults.time.wrongBySeconds = static_cast<std::int64_t>(std::llround(v.number)); },
     .low = -86400, .high = 86400},
    {.name = "--ctrl-z-after", .kind = K::Count, .value = "N", .help = "a Ctrl-Z right after this time line",
     .apply = [](SimCommandLine& c, const OptionValue& v)
         { c.faults.time.ctrlZAfterLine = static_cast<int>(v.number); },
     .low = 0, .high = 1000000},
    {.name = "--leap-second", .kind = K::Switch, .value = "", .help = "the first time line has seconds 60",
     .apply = [](SimCommandLine& c, const OptionValue&) { c.faults.time.leapSecondLine = true; }},
    // The years whose Modified Julian Date has the five digits of a line.
    {.name = "--year", .kind = K::Count, .value = "N", .help = "time lines name this year (MJD in five digits)",
     .apply = [](SimCommandLine& c, const OptionValue& v) { c.faults.time.yearOverride = static_cast<int>(v.number); },
     .low = 1859, .high = 2131},
    {.name = "--time-silent", .kind = K::Switch, .value = "", .help = "the time number connects and sends nothing",
     .apply = [](SimCommandLine& c, const OptionValue&) { c.faults.time.silent = true; }},
    {.name = "--nist-no-calibration", .kind = K::Switch, .value = "",
     .help = "the NIST number ignores echoes: every mark is '*', sent 45.0 ms early",
     .apply = [](SimCommandLine& c, const OptionValue&) { c.faults.nist.noCalibration = true; }},
    {.name = "--nist-leap", .kind = K::Count, .value = "L",
     .help = "the NIST lines' leap second warning: 0 none, 1 one added, 2 one taken away at month end",
     .apply = [](SimCommandLine& c, const OptionValue& v) { c.faults.nist.leapWarning = static_cast<int>(v.number); },
     .low = 0, .high = 2},
    {.name = "--nist-dut1", .kind = K::Number, .value = "S",
     .help = "the NIST lines' DUT1 (UT1 - UTC) in seconds, -0.9 to 0.9 (default 0)",
     .apply = [](SimCommandLine& c, const OptionValue& v)
         { c.faults.nist.dut1Tenths = static_cast<int>(std::lround(v.number * 10)); },
     .low = -0.9, .high = 0.9, .want = "seconds, -0.9 to 0.9"},
    {.name = "--nist-dst", .kind = K::Count, .value = "TT",
     .help = "the NIST lines' daylight time code: 0 standard, 50 daylight, between in a month of change",
     .apply = [](SimCommandLine& c, const OptionValue& v) { c.faults.nist.daylightCode = static_cast<int>(v.number); },
     .low = 0, .high = 99},
    {.name = "--nist-silent", .kind = K::Switch, .value = "", .help = "the NIST number connects and sends nothing",
     .apply = [](SimCommandLine& c, const OptionValue&) { c.faults.nist.silent = true; }},
    {.name = "--ptb-leap", .kind = K::Number, .value = "N",
     .help = "PTB announces a leap second for the end of the month and inserts it (1) or leaves one out (-1)",
     .apply = [](SimCommandLine& c, const OptionValue& v) { c.faults.ptb.leapSecond = static_cast<int>(v.number); },
     .low = -1, .high = 1, .want = "-1, 0 or 1"},
    {.name = "--ptb-delay-ms", .kind = K::Number, .value = "MS",
     .help = "the delay PTB assumes and sends each line early by (default 50)",
     .apply = [](SimCommandLine& c, const OptionValue& v) { c.faults.ptb.assumedDelayMicros = micros(v.number / 1000); },
     .low = 0, .high = 999},
    {.name = "--ptb-measured-ms", .kind = K::Number, .value = "MS",
     .help = "PTB has measured the delay: each line goes this much early, marked '#'",
     .apply = [](SimCommandLine& c, const OptionValue& v)
         { c.faults.ptb.measuredDelayMicros = micros(v.number / 1000); },
     .low = 0, .high = 999},
    {.name = "--ptb-silent", .kind = K::Switch, .value = "", .help = "the PTB number connects and sends nothing",
     .apply = [](SimCommandLine& c, const OptionValue&) { c.faults.ptb.silent = true; }},
    {.name = "--info-silent", .kind = K::Switch, .value = "",
     .help = "the information number connects and sends nothing",
     .apply = [](SimCommandLine& c, const OptionValue&) { c.faults.info.silent = true; }},
    {.name = "--lower-case-prompt", .kind = K::Switch, .value = "",
     .help = "the information number prompts in lower case",
     .apply = [](SimCommandLine& c, const OptionValue&) { c.faults.info.lowerCasePrompt = true; }},
    {.name = "--omit-hello", .kind = K::Switch, .value = "", .help = "the information number signs on without HELLO",
     .apply = [](SimCommandLine& c, const OptionValue&) { c.faults.info.omitHello = true; }},
    {.name = "--help", .kind = K::Switch, .value = "", .help = "show this help and exit (also -h)",
     .apply = [](SimCommandLine& c, const OptionValue&) { c.help = true; }, .letter = 'h'},
    {.name = "--version", .kind = K::Switch, .value = "", .help = "show the version and exit (also -V)",
     .apply = [](SimCommandLine& c, const OptionValue&) { c.version = true; }, .letter = 'V'},
};

// Where the help of every option starts.
constexpr std::size_t kHelpColumn = 30;

std::string buildUsage() {
    return "Usage: synclok-sim [OPTIONS]\n"
           "Plays a Hayes modem and the dial-up time and information services on a\n"
           "pseudo-terminal, in real time at the speed the device is set to. The\n"
           "program's own time and information numbers answer at 1200 bit/s, the NIST\n"
           "service (13034944774) at 1200 to 9600, PTB's (any number ending in\n"
           "531512038) at 1200. Prints the device to open as its\n"
           "first line, e.g. synclok --com1=DEVICE --carrier=text --clock=virtual A.\n"
           "Closing the device hangs up; each open is a fresh line.\n\n" +
           optionHelp(std::span<const Row>(kOptions), kHelpColumn);
}

}  // namespace

const std::string& simUsage() {
    static const std::string text = buildUsage();
    return text;
}

SimCommandLine parseSimCommandLine(const std::vector<std::string>& args) {
    SimCommandLine c;
    // A line like a real one unless told otherwise.
    c.faults.time.onTimeOffsetMicros = kRealServiceLagMicros;
    const auto noWords = [](const std::string& word) {
        return "unexpected '" + word + "': synclok-sim takes options only";
    };
    if (auto failure = parseOptions(std::span<const Row>(kOptions), args, c, noWords)) c.error = optionRefusal(*failure);
    return c;
}

}  // namespace synclok
