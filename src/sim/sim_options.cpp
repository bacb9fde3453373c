// Parsing of synclok-sim's command line. Every option is one row of a
// table: its name, what kind of value it takes and where the value goes,
// so the parser, the checks and the usage text cannot drift apart.
#include "sim/sim_options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace synclok {
namespace {

enum class Kind { Flag, Seconds, Count, List, Path };

struct Value {
    double number = 0;
    std::vector<int> list;
    std::string text;
};

// A hundred years of offset either way keeps every date in four digits.
constexpr double kHundredYears = 100 * 365.25 * 86400;

std::int64_t micros(double seconds) { return static_cast<std::int64_t>(std::llround(seconds * 1e6)); }

// The ends of every number an option takes, both included; the help shows
// them.
struct OptionRow {
    const char* name;
    Kind kind;
    double low, high;
    const char* help;
    void (*apply)(SimCommandLine&, const Value&);
};

const OptionRow kOptions[] = {
    {"--true-offset", Kind::Seconds, -kHundredYears, kHundredYears, "true time minus the system clock (default 0)",
     [](SimCommandLine& c, const Value& v) { c.trueOffsetSeconds = v.number; }},
    {"--calls", Kind::Count, 0, 1000000, "end after N calls have connected and ended (default: never)",
     [](SimCommandLine& c, const Value& v) { c.calls = static_cast<int>(v.number); }},
    {"--log", Kind::Path, 0, 0, "per on-time CR: second, due us, realtime ns, monotonic ns",
     [](SimCommandLine& c, const Value& v) { c.logPath = v.text; }},
    {"--silent", Kind::Flag, 0, 0, "the modem neither echoes nor answers",
     [](SimCommandLine& c, const Value&) { c.faults.silent = true; }},
    {"--no-echo", Kind::Flag, 0, 0, "commands are not echoed",
     [](SimCommandLine& c, const Value&) { c.faults.noEcho = true; }},
    {"--no-dial-echo", Kind::Flag, 0, 0, "a dial command is neither echoed nor acted on",
     [](SimCommandLine& c, const Value&) { c.faults.noDialEcho = true; }},
    {"--busy", Kind::Flag, 0, 0, "every dial ends in BUSY",
     [](SimCommandLine& c, const Value&) { c.faults.busy = true; }},
    {"--never-connects", Kind::Flag, 0, 0, "every dial rings, then NO CARRIER",
     [](SimCommandLine& c, const Value&) { c.faults.neverConnects = true; }},
    {"--ring-delay", Kind::Seconds, 0, 3600, "from dial to CONNECT (default 8)",
     [](SimCommandLine& c, const Value& v) { c.faults.ringDelay = micros(v.number); }},
    {"--no-answer-delay", Kind::Seconds, 0, 3600, "from dial to NO CARRIER when nobody answers (default 45)",
     [](SimCommandLine& c, const Value& v) { c.faults.noAnswerDelay = micros(v.number); }},
    {"--service-start-delay", Kind::Seconds, 0, 3600, "from CONNECT to the service's first words (default 3)",
     [](SimCommandLine& c, const Value& v) { c.faults.serviceStartDelay = micros(v.number); }},
    {"--carrier-lost-after", Kind::Seconds, 0, 86400, "the line drops this long after CONNECT",
     [](SimCommandLine& c, const Value& v) { c.faults.carrierLostAfter = micros(v.number); }},
    {"--on-time-offset-us", Kind::Count, 0, 999999,
     "the on-time mark's lag behind the second, in us (real service: 1700)",
     [](SimCommandLine& c, const Value& v) { c.faults.time.onTimeOffsetMicros = static_cast<std::int64_t>(v.number); }},
    {"--noise", Kind::Count, 0, 90, "random bytes after each time line",
     [](SimCommandLine& c, const Value& v) { c.faults.time.noisePerSecond = static_cast<int>(v.number); }},
    {"--noise-seed", Kind::Count, 0, 4294967295.0, "seed of the noise bytes (default 1)",
     [](SimCommandLine& c, const Value& v) { c.faults.time.noiseSeed = static_cast<std::uint32_t>(v.number); }},
    {"--bad-lines", Kind::List, 0, 1000000, "time lines (0 = first) sent damaged, e.g. 0,2",
     [](SimCommandLine& c, const Value& v) { c.faults.time.badLines = v.list; }},
    {"--ctrl-z-after", Kind::Count, 0, 1000000, "a Ctrl-Z right after this time line",
     [](SimCommandLine& c, const Value& v) { c.faults.time.ctrlZAfterLine = static_cast<int>(v.number); }},
    {"--leap-second", Kind::Flag, 0, 0, "the first time line has seconds 60",
     [](SimCommandLine& c, const Value&) { c.faults.time.leapSecondLine = true; }},
    // The years whose Modified Julian Date has the five digits of a line.
    {"--year", Kind::Count, 1859, 2131, "time lines name this year (MJD in five digits)",
     [](SimCommandLine& c, const Value& v) { c.faults.time.yearOverride = static_cast<int>(v.number); }},
    {"--time-silent", Kind::Flag, 0, 0, "the time number connects and sends nothing",
     [](SimCommandLine& c, const Value&) { c.faults.time.silent = true; }},
    {"--info-silent", Kind::Flag, 0, 0, "the information number connects and sends nothing",
     [](SimCommandLine& c, const Value&) { c.faults.info.silent = true; }},
    {"--lower-case-prompt", Kind::Flag, 0, 0, "the information number prompts in lower case",
     [](SimCommandLine& c, const Value&) { c.faults.info.lowerCasePrompt = true; }},
    {"--omit-hello", Kind::Flag, 0, 0, "the information number signs on without HELLO",
     [](SimCommandLine& c, const Value&) { c.faults.info.omitHello = true; }},
};

std::string rangeText(const OptionRow& row) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f to %.0f", row.low, row.high);
    return text;
}

bool parseNumber(const std::string& text, const OptionRow& row, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(out) && out >= row.low && out <= row.high;
}

bool parseCount(const std::string& text, const OptionRow& row, double& out) {
    if (text.empty() || text.find_first_not_of("-0123456789") != std::string::npos) return false;
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE) return false;
    out = static_cast<double>(n);
    return out >= row.low && out <= row.high;
}

bool parseList(const std::string& text, const OptionRow& row, std::vector<int>& out) {
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t comma = std::min(text.find(',', pos), text.size());
        double n = 0;
        if (!parseCount(text.substr(pos, comma - pos), row, n)) return false;
        out.push_back(static_cast<int>(n));
        pos = comma + 1;
    }
    return !out.empty();
}

std::string buildUsage() {
    std::string u =
        "Usage: synclok-sim [OPTIONS]\n"
        "Plays a Hayes modem and the dial-up time and information services on a\n"
        "pseudo-terminal, in real time at 1200 bit/s. Prints the device to open as\n"
        "its first line, e.g. synclok --com1=DEVICE --carrier=text --clock=virtual A.\n"
        "Closing the device hangs up; each open is a fresh line.\n\n";
    for (const OptionRow& row : kOptions) {
        std::string left = std::string("  ") + row.name;
        if (row.kind == Kind::Seconds) left += "=S";
        else if (row.kind == Kind::Count) left += "=N";
        else if (row.kind == Kind::List) left += "=LIST";
        else if (row.kind == Kind::Path) left += "=FILE";
        left.resize(std::max<std::size_t>(left.size() + 1, 30), ' ');
        std::string help = row.help;
        if (row.kind == Kind::Seconds || row.kind == Kind::Count || row.kind == Kind::List) {
            const std::string range = " [" + rangeText(row) + "]";
            // A range that would run past the 80th column gets a line of its own.
            if (left.size() + help.size() + range.size() > 79)
                help += "\n" + std::string(left.size(), ' ') + range.substr(1);
            else
                help += range;
        }
        u += left + help + "\n";
    }
    u += "  --help                      show this help and exit\n";
    u += "  --version                   show the version and exit\n";
    return u;
}

}  // namespace

const std::string& simUsage() {
    static const std::string text = buildUsage();
    return text;
}

SimCommandLine parseSimCommandLine(const std::vector<std::string>& args) {
    SimCommandLine c;
    for (const std::string& a : args) {
        if (a == "--help") {
            c.help = true;
            continue;
        }
        if (a == "--version") {
            c.version = true;
            continue;
        }
        const std::size_t eq = a.find('=');
        const std::string name = a.substr(0, eq);
        const bool hasValue = eq != std::string::npos;
        const std::string text = hasValue ? a.substr(eq + 1) : std::string();
        const OptionRow* row = nullptr;
        for (const OptionRow& r : kOptions)
            if (name == r.name) row = &r;
        if (!row) {
            c.error = "unknown option: " + a;
            break;
        }
        Value v;
        bool ok = true;
        switch (row->kind) {
        case Kind::Flag: ok = !hasValue; break;
        case Kind::Seconds: ok = hasValue && parseNumber(text, *row, v.number); break;
        case Kind::Count: ok = hasValue && parseCount(text, *row, v.number); break;
        case Kind::List: ok = hasValue && parseList(text, *row, v.list); break;
        case Kind::Path: ok = hasValue && !text.empty(); v.text = text; break;
        }
        if (!ok) {
            c.error = "invalid " + name + (hasValue ? ": " + text : std::string(" (needs a value)"));
            if (hasValue && row->kind != Kind::Path) c.error += " (want " + rangeText(*row) + ")";
            if (row->kind == Kind::Flag) c.error = name + " takes no value";
            break;
        }
        row->apply(c, v);
    }
    return c;
}

}  // namespace synclok
