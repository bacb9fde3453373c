// Parsing of the command line. Every option is one row of a table (see
// platform/option_table.h): its name, its value, its help and where the
// value goes; the checks between options follow the table.
#include "app/options.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "modem/call_limits.h"
#include "platform/option_table.h"
#include "service/service.h"

namespace synclok {
namespace {

// The years the clock can be set to, and how far the virtual clock may
// start from true time: far enough for any test, near enough that every
// date shown keeps four digits.
constexpr int kFirstYear = 1980;
constexpr int kLastYear = 2099;
constexpr double kMaxOffsetSeconds = 100 * 365.25 * 86400;
// A line delay is tens of milliseconds; seconds of it would be a typing
// slip, not a line.
constexpr double kMaxLineDelaySeconds = 10;
// A call stays on the line for at most a minute of marks.
constexpr int kMaxSamples = 60;
// The NTP shared-memory units a daemon may number.
constexpr int kMaxShmUnit = 255;

// The options as read so far, with what the checks between them need.
struct Reading {
    Options options;
    bool offsetGiven = false;
    bool lineGiven = false;  // --sim-line-delay-ms or --sim-jitter-ms
    bool systemClockAsked = false;
};

const Options kDefaults;

// --service's words and help come from the service registry, so a service
// added there is taken, helped, completed and refused without an edit here.
const std::string kServiceWords = serviceNames();
const std::string kServiceHelp = "the time service called: " + describeServices();

// The device texts carry the defaults, which the run rules hold.
const std::string kCom1Help = "device for COM1: (default " + kDefaults.com1 + ")";
const std::string kCom2Help = "device for COM2: (default " + kDefaults.com2 + ")";

std::string checkSimTime(const OptionValue& v) {
    if (!parseUtcTime(v.text)) return "invalid --sim-time (want YYYY-MM-DDTHH:MM:SSZ): " + v.text;
    if (int y = std::stoi(v.text); y < kFirstYear || y > kLastYear)
        return "--sim-time outside the years the clock can be set to (" + std::to_string(kFirstYear) + " to " +
               std::to_string(kLastYear) + "): " + v.text;
    return {};
}

// What a dial command may hold after its ATD: digits, the tone keys, the
// tone or pulse switch, the pause, wait and flash modifiers, and the
// blanks and punctuation a number is written with. Anything else (";",
// "S=", a second command) would leave the modem in some other state than
// dialing.
constexpr std::string_view kDialCharacters = "0123456789*#ABCDabcdPpTtWw,@! -()";
// A Hayes modem takes a command line of at most this many characters.
constexpr std::size_t kLongestDialCommand = 40;

std::string checkDialCommand(const OptionValue& v) {
    const std::string& t = v.text;
    const bool startsWithAtd = t.size() > 3 && (t[0] == 'A' || t[0] == 'a') && (t[1] == 'T' || t[1] == 't') &&
                               (t[2] == 'D' || t[2] == 'd');
    const bool hasDigit = startsWithAtd && t.find_first_of("0123456789", 3) != std::string::npos;
    if (!hasDigit) return "--dial wants a dial command that starts with ATD and has a number: " + t;
    if (const std::size_t bad = t.find_first_not_of(kDialCharacters, 3); bad != std::string::npos)
        return "--dial holds '" + t.substr(bad, 1) + "', which is not a dial character: " + t;
    if (t.size() > kLongestDialCommand)
        return "--dial is longer than the modem's " + std::to_string(kLongestDialCommand) +
               " characters of a command line: " + t;
    return {};
}

const OptionRow<Reading> kRows[] = {
    {.name = "--com1", .kind = OptionKind::Text, .value = "PATH", .help = kCom1Help.c_str(),
     .apply = [](Reading& r, const OptionValue& v) { r.options.com1 = v.text; }},
    {.name = "--com2", .kind = OptionKind::Text, .value = "PATH", .help = kCom2Help.c_str(),
     .apply = [](Reading& r, const OptionValue& v) { r.options.com2 = v.text; }},
    {.name = "--carrier", .kind = OptionKind::Word, .value = "dcd|text",
     .help = "how carrier is detected: the modem's DCD line (dcd, the default), or its connect and no-carrier "
             "messages (text), for lines without DCD (pseudo-terminals, some USB adapters)",
     .apply = [](Reading& r, const OptionValue& v) { r.options.carrierFromText = v.text == "text"; }},
    {.name = "--clock", .kind = OptionKind::Word, .value = "system|virtual",
     .help = "system: set the machine's real clock (the default); virtual: keep the computer clock in memory, "
             "start it at the system time plus --sim-offset, never set the real clock",
     .apply =
         [](Reading& r, const OptionValue& v) {
             r.options.virtualClock = v.text == "virtual";
             r.systemClockAsked = v.text == "system";
         },
     .want = "virtual or system"},
    {.name = "--clock-log", .kind = OptionKind::Text, .value = "FILE",
     .help = "append a line to FILE for every set of the computer clock: the time set and the system clock's "
             "time at the set, in microseconds since the epoch, the computer clock's time just before the set, "
             "and CLOCK_MONOTONIC in nanoseconds",
     .apply = [](Reading& r, const OptionValue& v) { r.options.clockLogPath = v.text; }},
    {.name = "--service", .kind = OptionKind::Word, .value = kServiceWords.c_str(), .help = kServiceHelp.c_str(),
     .apply = [](Reading& r, const OptionValue& v) { r.options.service = v.text; }},
    {.name = "--speed", .kind = OptionKind::Word, .value = "1200|2400|4800|9600",
     .help = "bit/s of the line to the service (default 1200); above 1200 only with --service=nist",
     .apply = [](Reading& r, const OptionValue& v) { r.options.speed = std::stoi(v.text); }},
    {.name = "--dial", .kind = OptionKind::Text, .value = "COMMAND",
     .help = "a whole dial command for the time set in place of the settings' (e.g. ATDT9,13034944774); "
             "repeat it for more numbers: each is tried once, in order, or with R in turn for every redial",
     .apply = [](Reading& r, const OptionValue& v) { r.options.dialCommands.push_back(v.text); },
     .check = checkDialCommand},
    {.name = "--line-delay", .kind = OptionKind::Number, .value = "SECONDS",
     .help = "the one-way delay of the modems and the telephone line, added to the time set: "
             "the clock is off by as much delay as is left out; 0 is a line of no delay, and without it "
             "a '*' mark keeps the delay the service assumed",
     .apply = [](Reading& r, const OptionValue& v) { r.options.lineDelaySeconds = v.number; },
     .low = 0, .high = kMaxLineDelaySeconds},
    {.name = "--simulate", .kind = OptionKind::Switch, .value = "",
     .help = "built-in modem and time service, virtual clock",
     .apply = [](Reading& r, const OptionValue&) { r.options.simulate = true; }},
    {.name = "--sim-time", .kind = OptionKind::Text, .value = "YYYY-MM-DDTHH:MM:SSZ",
     .help = "start the simulated true time there (UTC, years 1980 to 2099); needs --simulate",
     .apply = [](Reading& r, const OptionValue& v) { r.options.simTimeMicros = parseUtcTime(v.text); },
     .check = checkSimTime},
    {.name = "--sim-offset", .kind = OptionKind::Number, .value = "SECONDS",
     .help = "virtual clock's start offset from true time (positive means fast, at most 100 years either way); "
             "needs --simulate or --clock=virtual",
     .apply =
         [](Reading& r, const OptionValue& v) {
             r.options.simOffsetSeconds = v.number;
             r.offsetGiven = true;
         },
     .low = -kMaxOffsetSeconds, .high = kMaxOffsetSeconds, .want = "seconds, at most 100 years either way"},
    {.name = "--no-screen", .kind = OptionKind::Switch, .value = "",
     .help = "run without a terminal (systemd, cron, a pipe): every line a screen prints goes to standard error "
             "as plain text; only for automatic runs (A, --query, --chrony-sock, --shm)",
     .apply = [](Reading& r, const OptionValue&) { r.options.noScreen = true; }},
    {.name = "--samples", .kind = OptionKind::Count, .value = "N",
     .help = "marks taken on each call, as many as fit in the service's call (20 on nist's 40 s); the result is "
             "the median of the largest group that agrees (default 1; 10 with --query and the feeds)",
     .apply = [](Reading& r, const OptionValue& v) { r.options.samples = static_cast<int>(v.number); },
     .low = 1, .high = kMaxSamples},
    {.name = "--query", .kind = OptionKind::Switch, .value = "",
     .help = "measure how far the computer clock is off and set nothing (implies A)",
     .apply = [](Reading& r, const OptionValue&) { r.options.query = true; }},
    {.name = "--chrony-sock", .kind = OptionKind::Text, .value = "SOCKET",
     .help = "set nothing: once the call is judged, hand the agreeing marks to chronyd's SOCK reference clock at SOCKET (refclock SOCK SOCKET; "
             "implies A)",
     .apply = [](Reading& r, const OptionValue& v) { r.options.chronySock = v.text; }},
    {.name = "--shm", .kind = OptionKind::Count, .value = "UNIT",
     .help = "set nothing: once the call is judged, hand the agreeing marks to the NTP shared-memory reference clock UNIT that chronyd or ntpd "
             "created (implies A)",
     .apply = [](Reading& r, const OptionValue& v) { r.options.shmUnit = static_cast<int>(v.number); },
     .low = 0, .high = kMaxShmUnit},
    {.name = "--json", .kind = OptionKind::Switch, .value = "",
     .help = "end an automatic run with its result as one JSON object on standard output instead of the result "
             "line (see synclok(1) for its fields)",
     .apply = [](Reading& r, const OptionValue&) { r.options.json = true; }},
    {.name = "--max-step", .kind = OptionKind::Number, .value = "SECONDS",
     .help = "refuse an automatic set that would move the clock by more than this (default: no limit)",
     .apply = [](Reading& r, const OptionValue& v) { r.options.maxStepSeconds = v.number; },
     .low = 0, .high = kMaxOffsetSeconds},
    {.name = "--rtc", .kind = OptionKind::Switch, .value = "",
     .help = "write the hardware clock (/dev/rtc0) after the system clock was set",
     .apply = [](Reading& r, const OptionValue&) { r.options.rtc = true; }},
    {.name = "--no-realtime", .kind = OptionKind::Switch, .value = "",
     .help = "wait for the marks at normal priority with memory not locked (by default real-time priority "
             "and locked memory, where CAP_SYS_NICE and CAP_IPC_LOCK allow)",
     .apply = [](Reading& r, const OptionValue&) { r.options.noRealtime = true; }},
    {.name = "--if-unsynchronized", .kind = OptionKind::Switch, .value = "",
     .help = "call only when no other source keeps the system clock synchronized (the kernel's clock state, read "
             "before dialing); otherwise end at once with exit 0. Not with --chrony-sock or --shm",
     .apply = [](Reading& r, const OptionValue&) { r.options.ifUnsynchronized = true; }},
    {.name = "--sim-line-delay-ms", .kind = OptionKind::Number, .value = "MS",
     .help = "the built-in telephone line delays bytes both ways by MS milliseconds while connected (default 0); "
             "needs --simulate",
     .apply =
         [](Reading& r, const OptionValue& v) {
             r.options.simLineDelayMs = v.number;
             r.lineGiven = true;
         },
     .low = 0, .high = 10000, .want = "milliseconds, 0 to 10000"},
    {.name = "--sim-jitter-ms", .kind = OptionKind::Number, .value = "MS",
     .help = "the built-in line's delay varies by up to MS milliseconds either way, bytes never overtaking "
             "(default 0); needs --simulate",
     .apply =
         [](Reading& r, const OptionValue& v) {
             r.options.simJitterMs = v.number;
             r.lineGiven = true;
         },
     .low = 0, .high = 10000, .want = "milliseconds, 0 to 10000"},
    {.name = "--help", .kind = OptionKind::Switch, .value = "", .help = "show this help and exit (also -h)",
     .apply = [](Reading& r, const OptionValue&) { r.options.help = true; }, .letter = 'h'},
    {.name = "--version", .kind = OptionKind::Switch, .value = "", .help = "show the version and exit (also -V)",
     .apply = [](Reading& r, const OptionValue&) { r.options.version = true; }, .letter = 'V'},
};

// Where the help of every option starts.
constexpr std::size_t kHelpColumn = 21;

std::string buildUsage() {
    return "Usage: synclok [OPTIONS] [A] [R]\n"
           "Sets the computer's clock from the dial-up time service through a Hayes modem.\n"
           "\n" +
           optionHelpLine("A",
                          "automatic time set: dial at once and end, without waiting for a key, when the clock "
                          "is set (exit 0) or no try is left (exit 1)",
                          kHelpColumn) +
           optionHelpLine("R",
                          "redial a failed call up to ten times (the letters in either case, apart or together: "
                          "A R, ar)",
                          kHelpColumn) +
           optionHelp(std::span<const OptionRow<Reading>>(kRows), kHelpColumn) +
           "\n"
           "Settings are read from KS360.DAT in the current directory; captures go to\n"
           "usnocap1.txt. Setting the real clock needs root or CAP_SYS_TIME.\n";
}

// A word of the letters: A and R in either case, blanks between.
bool lettersOnly(const std::string& word) { return word.find_first_not_of("AaRr ") == std::string::npos; }

// What a combination of options cannot mean, or empty.
std::string conflict(const Reading& r) {
    const Options& o = r.options;
    if (o.simulate && r.systemClockAsked)
        return "--clock=system cannot be used with --simulate: the simulated time would set the real clock";
    if (r.offsetGiven && !o.simulate && !o.virtualClock) return "--sim-offset needs --simulate or --clock=virtual";
    if (o.simTimeMicros && !o.simulate) return "--sim-time needs --simulate";
    // The Naval Observatory's line runs at 1200 bit/s only: naming that
    // speed asks for nothing else, any other is a line the service cannot give.
    if (const Service* service = findService(o.service); service && o.speed != 0 && !service->offersSpeed(o.speed))
        return "--speed=" + std::to_string(o.speed) + " is not a speed of --service=" + o.service;
    // One run does one thing with its marks: measure them, or hand them
    // to one daemon.
    if (o.query && !o.chronySock.empty()) return "--query cannot be used with --chrony-sock: a run measures or feeds";
    if (o.query && o.shmUnit) return "--query cannot be used with --shm: a run measures or feeds";
    if (!o.chronySock.empty() && o.shmUnit) return "--chrony-sock cannot be used with --shm: a run feeds one daemon";
    const bool virtualComputerClock = o.simulate || o.virtualClock;
    // A daemon disciplines the system clock: a sample measured against any
    // other clock would steer it by that clock's error.
    if (virtualComputerClock && !o.chronySock.empty())
        return "--chrony-sock measures the system clock: it cannot be used with --simulate or --clock=virtual";
    if (virtualComputerClock && o.shmUnit)
        return "--shm measures the system clock: it cannot be used with --simulate or --clock=virtual";
    if (virtualComputerClock && o.rtc)
        return "--rtc copies the system clock: it cannot be used with --simulate or --clock=virtual";
    // A feed's samples steer the kernel's clock: its state would say the
    // clock is kept, by this program's own earlier calls.
    if (o.ifUnsynchronized && (!o.chronySock.empty() || o.shmUnit))
        return "--if-unsynchronized cannot be used with --chrony-sock or --shm: the kernel's clock state would "
               "reflect this program's own feed";
    if (o.ifUnsynchronized && !o.automatic()) return "--if-unsynchronized needs an automatic run: A or --query";
    if (o.noScreen && !o.automatic())
        return "--no-screen needs an automatic run: A, --query, --chrony-sock or --shm";
    if (o.json && !o.automatic()) return "--json needs an automatic run: A, --query, --chrony-sock or --shm";
    if (r.lineGiven && !o.simulate) return "--sim-line-delay-ms and --sim-jitter-ms need --simulate";
    // The marks a call asks for must fit in the call the service keeps:
    // refused now, rather than a call that ends before its marks are in.
    if (const Service* service = findService(o.service)) {
        const std::string asked = o.samples > 0 ? "--samples=" + std::to_string(o.samples)
                                                : "the " + std::to_string(o.marksPerCall()) + " marks of a measurement";
        if (std::string why = marksDoNotFit(*service, o.marksPerCall(), asked); !why.empty()) return why;
    }
    return {};
}

}  // namespace

const std::string& usage() {
    static const std::string text = buildUsage();
    return text;
}

std::string usageErrorText(const std::string& reason) { return usageErrorText("synclok", reason); }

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

RunRules Options::rules() const {
    RunRules r;
    r.letters = commandLine;
    r.kind = runKind();
    r.marksPerCall = marksPerCall();
    r.service = service;
    r.speed = speed;
    r.dialCommands = dialCommands;
    r.carrierFromText = carrierFromText;
    r.lineDelaySeconds = lineDelaySeconds;
    r.maxStepSeconds = maxStepSeconds;
    r.rtc = rtc;
    r.noScreen = noScreen;
    r.ifUnsynchronized = ifUnsynchronized;
    r.com1 = com1;
    r.com2 = com2;
    return r;
}

Options parseCommandLine(const std::vector<std::string>& args) {
    Reading r;
    const auto letters = [&r](const std::string& word) -> std::string {
        // Anything else that holds an "a" would start a time set.
        if (!lettersOnly(word)) return "unexpected '" + word + "': the only words are the letters A and R";
        if (!r.options.commandLine.empty()) r.options.commandLine += ' ';
        r.options.commandLine += word;
        return {};
    };
    if (auto failure = parseOptions(std::span<const OptionRow<Reading>>(kRows), args, r, letters)) {
        r.options.error = optionRefusal(*failure);
        return r.options;
    }
    r.options.error = conflict(r);
    return r.options;
}

}  // namespace synclok
