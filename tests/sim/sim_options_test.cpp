// synclok-sim's command line: each option lands on its knob with its unit,
// and a value that cannot be used is refused with a message naming it.
#include "sim/sim_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace synclok {
namespace {

struct AcceptedCase {
    std::vector<std::string> args;
    std::function<bool(const SimCommandLine&)> holds;
};

TEST(SimCommandLine, DefaultsAreTheModemsOwn) {
    const SimCommandLine c = parseSimCommandLine({});
    const SimModem::Faults defaults;
    EXPECT_TRUE(c.error.empty());
    EXPECT_EQ(c.calls, 0);
    EXPECT_EQ(c.trueOffsetSeconds, 0);
    EXPECT_TRUE(c.logPath.empty());
    EXPECT_EQ(c.faults.ringDelay, defaults.ringDelay);
    EXPECT_EQ(c.faults.serviceStartDelay, defaults.serviceStartDelay);
    EXPECT_FALSE(c.faults.silent || c.faults.noEcho || c.faults.busy || c.faults.neverConnects);
    EXPECT_FALSE(c.faults.carrierLostAfter);
    // The one default of its own: the real service's lag of its mark.
    EXPECT_EQ(c.faults.time.onTimeOffsetMicros, 1700);
    EXPECT_EQ(c.faults.lineDelay, 0);
    EXPECT_EQ(c.faults.jitter, 0);
}

TEST(SimCommandLine, EachOptionSetsItsKnob) {
    const AcceptedCase cases[] = {
        {{"--true-offset=-2.5"}, [](const SimCommandLine& c) { return c.trueOffsetSeconds == -2.5; }},
        {{"--calls=50"}, [](const SimCommandLine& c) { return c.calls == 50; }},
        {{"--log=/tmp/x.log"}, [](const SimCommandLine& c) { return c.logPath == "/tmp/x.log"; }},
        {{"--silent"}, [](const SimCommandLine& c) { return c.faults.silent; }},
        {{"--no-echo"}, [](const SimCommandLine& c) { return c.faults.noEcho; }},
        {{"--no-dial-echo"}, [](const SimCommandLine& c) { return c.faults.noDialEcho; }},
        {{"--busy"}, [](const SimCommandLine& c) { return c.faults.busy; }},
        {{"--dial-answer=no-dialtone"},
         [](const SimCommandLine& c) { return c.faults.dialAnswer == SimModem::DialAnswer::NoDialtone; }},
        {{"--dial-answer=blacklisted"},
         [](const SimCommandLine& c) { return c.faults.dialAnswer == SimModem::DialAnswer::Blacklisted; }},
        {{"--dial-answer=no-carrier"},
         [](const SimCommandLine& c) { return c.faults.dialAnswer == SimModem::DialAnswer::NoCarrier; }},
        {{"--never-connects"}, [](const SimCommandLine& c) { return c.faults.neverConnects; }},
        {{"--ring-delay=1.5"}, [](const SimCommandLine& c) { return c.faults.ringDelay == 1'500'000; }},
        {{"--no-answer-delay=10"}, [](const SimCommandLine& c) { return c.faults.noAnswerDelay == 10'000'000; }},
        {{"--service-start-delay=0.25"}, [](const SimCommandLine& c) { return c.faults.serviceStartDelay == 250'000; }},
        {{"--carrier-lost-after=12"}, [](const SimCommandLine& c) { return c.faults.carrierLostAfter == 12'000'000; }},
        {{"--on-time-offset-us=1700"}, [](const SimCommandLine& c) { return c.faults.time.onTimeOffsetMicros == 1700; }},
        {{"--noise=7"}, [](const SimCommandLine& c) { return c.faults.time.noisePerSecond == 7; }},
        {{"--noise-seed=99"}, [](const SimCommandLine& c) { return c.faults.time.noiseSeed == 99u; }},
        {{"--bad-lines=0,2"}, [](const SimCommandLine& c) { return c.faults.time.badLines == std::vector<int>{0, 2}; }},
        {{"--bad-lines=3"}, [](const SimCommandLine& c) { return c.faults.time.badLines == std::vector<int>{3}; }},
        {{"--wrong-lines=0,4", "--wrong-by=-2"}, [](const SimCommandLine& c) {
             return c.faults.time.wrongLines == std::vector<int>{0, 4} && c.faults.time.wrongBySeconds == -2;
         }},
        {{"--ctrl-z-after=1"}, [](const SimCommandLine& c) { return c.faults.time.ctrlZAfterLine == 1; }},
        {{"--leap-second"}, [](const SimCommandLine& c) { return c.faults.time.leapSecondLine; }},
        {{"--year=1999"}, [](const SimCommandLine& c) { return c.faults.time.yearOverride == 1999; }},
        {{"--time-silent"}, [](const SimCommandLine& c) { return c.faults.time.silent; }},
        {{"--info-silent"}, [](const SimCommandLine& c) { return c.faults.info.silent; }},
        {{"--lower-case-prompt"}, [](const SimCommandLine& c) { return c.faults.info.lowerCasePrompt; }},
        {{"--omit-hello"}, [](const SimCommandLine& c) { return c.faults.info.omitHello; }},
        {{"--help"}, [](const SimCommandLine& c) { return c.help; }},
        {{"--version"}, [](const SimCommandLine& c) { return c.version; }},
        {{"--noise=90"}, [](const SimCommandLine& c) { return c.faults.time.noisePerSecond == 90; }},
        {{"--noise-seed=4294967295"}, [](const SimCommandLine& c) { return c.faults.time.noiseSeed == 4294967295u; }},
        {{"--ring-delay=0"}, [](const SimCommandLine& c) { return c.faults.ringDelay == 0; }},
        {{"--line-delay-ms=40"}, [](const SimCommandLine& c) { return c.faults.lineDelay == 40'000; }},
        {{"--jitter-ms=2.5"}, [](const SimCommandLine& c) { return c.faults.jitter == 2'500; }},
        {{"--jitter-seed=7"}, [](const SimCommandLine& c) { return c.faults.jitterSeed == 7u; }},
        {{"--on-time-offset-us=0"}, [](const SimCommandLine& c) { return c.faults.time.onTimeOffsetMicros == 0; }},
        {{"--nist-no-calibration"}, [](const SimCommandLine& c) { return c.faults.nist.noCalibration; }},
        {{"--nist-leap=1"}, [](const SimCommandLine& c) { return c.faults.nist.leapWarning == 1; }},
        {{"--nist-dut1=-0.3"}, [](const SimCommandLine& c) { return c.faults.nist.dut1Tenths == -3; }},
        {{"--nist-dst=50"}, [](const SimCommandLine& c) { return c.faults.nist.daylightCode == 50; }},
        {{"--nist-silent"}, [](const SimCommandLine& c) { return c.faults.nist.silent; }},
        {{"--busy", "--calls=2", "--noise=3"},
         [](const SimCommandLine& c) { return c.faults.busy && c.calls == 2 && c.faults.time.noisePerSecond == 3; }},
    };
    for (const AcceptedCase& k : cases) {
        SCOPED_TRACE(k.args.front());
        const SimCommandLine c = parseSimCommandLine(k.args);
        EXPECT_TRUE(c.error.empty()) << c.error;
        EXPECT_TRUE(k.holds(c));
    }
}

TEST(SimCommandLine, RefusesWhatItCannotUse) {
    const struct {
        const char* arg;
        const char* named;  // what the message must mention
    } cases[] = {
        {"--bogus", "--bogus"},           {"--busy=1", "--busy"}, {"--dial-answer=maybe", "--dial-answer"},         {"--calls=-1", "--calls"},
        {"--calls=x", "--calls"},         {"--calls", "--calls"},         {"--ring-delay=", "--ring-delay"},
        {"--ring-delay=1s", "--ring-delay"}, {"--bad-lines=1,,2", "--bad-lines"}, {"--bad-lines=", "--bad-lines"},
        {"--log=", "--log"},              {"--true-offset=nan", "--true-offset"}, {"A", "A"},
        {"--noise=200", "--noise"},       {"--ring-delay=-5", "--ring-delay"}, {"--year=2133", "--year"},
        {"--on-time-offset-us=1000000", "--on-time-offset-us"}, {"--true-offset=1e12", "--true-offset"},
        {"--noise-seed=4294967296", "--noise-seed"}, {"--bad-lines=0,2000000", "--bad-lines"},
        {"--carrier-lost-after=-1", "--carrier-lost-after"}, {"--version=1", "--version"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.arg);
        const SimCommandLine c = parseSimCommandLine({k.arg});
        EXPECT_NE(c.error.find(k.named), std::string::npos) << c.error;
    }
    // In the words synclok uses for the same slips.
    EXPECT_EQ(parseSimCommandLine({"--bogus"}).error, "unknown option '--bogus'");
    EXPECT_EQ(parseSimCommandLine({"--log="}).error, "empty value in '--log=': give --log=FILE");
    EXPECT_EQ(parseSimCommandLine({"--calls=x"}).error, "invalid --calls (want 0 to 1000000): x");
    EXPECT_EQ(parseSimCommandLine({"--busy=1"}).error, "--busy takes no value");
    EXPECT_EQ(parseSimCommandLine({"--calls", "3", "-V"}).calls, 3);
}

TEST(SimCommandLine, UsageListsEveryOptionItTakes) {
    for (const char* name :
         {"--true-offset=S", "--calls=N", "--log=FILE", "--bad-lines=LIST", "--leap-second", "--help", "--version"})
        EXPECT_NE(simUsage().find(name), std::string::npos) << name;
}

// The help is read in a terminal: no line runs past the 79th column.
TEST(SimCommandLine, UsageFitsAnEightyColumnTerminal) {
    std::istringstream help(simUsage());
    for (std::string line; std::getline(help, line);) EXPECT_LE(line.size(), 79u) << line;
}

// Every range the help states is the one the parser keeps: both ends are
// taken, one past either end is refused.
TEST(SimCommandLine, EveryNumericOptionKeepsToTheRangeItsHelpStates) {
    int ranges = 0;
    std::istringstream help(simUsage());
    std::string name;  // of the option whose help this line is, or continues
    for (std::string line; std::getline(help, line);) {
        if (line.rfind("  --", 0) == 0) name = line.substr(2, line.find_first_of("= ", 2) - 2);
        const std::size_t open = line.find('['), to = line.find(" to ", open), close = line.find(']', open);
        if (open == std::string::npos || to == std::string::npos || close == std::string::npos) continue;
        SCOPED_TRACE(name + ": " + line);
        const long long low = std::stoll(line.substr(open + 1, to - open - 1));
        const long long high = std::stoll(line.substr(to + 4, close - to - 4));
        auto error = [&](long long n) { return parseSimCommandLine({name + "=" + std::to_string(n)}).error; };
        EXPECT_EQ(error(low), "");
        EXPECT_EQ(error(high), "");
        EXPECT_NE(error(low - 1).find(name), std::string::npos);
        EXPECT_NE(error(high + 1).find(name), std::string::npos);
        ++ranges;
    }
    EXPECT_EQ(ranges, 21);  // every option that takes a number in whole units
}

}  // namespace
}  // namespace synclok
