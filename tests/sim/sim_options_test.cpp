// synclok-sim's command line: each option lands on its knob with its unit,
// and a value that cannot be used is refused with a message naming it.
#include "sim/sim_options.h"

#include <gtest/gtest.h>

#include <functional>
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
        {{"--ctrl-z-after=1"}, [](const SimCommandLine& c) { return c.faults.time.ctrlZAfterLine == 1; }},
        {{"--leap-second"}, [](const SimCommandLine& c) { return c.faults.time.leapSecondLine; }},
        {{"--year=1999"}, [](const SimCommandLine& c) { return c.faults.time.yearOverride == 1999; }},
        {{"--time-silent"}, [](const SimCommandLine& c) { return c.faults.time.silent; }},
        {{"--info-silent"}, [](const SimCommandLine& c) { return c.faults.info.silent; }},
        {{"--lower-case-prompt"}, [](const SimCommandLine& c) { return c.faults.info.lowerCasePrompt; }},
        {{"--omit-hello"}, [](const SimCommandLine& c) { return c.faults.info.omitHello; }},
        {{"--help"}, [](const SimCommandLine& c) { return c.help; }},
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
        {"--bogus", "--bogus"},           {"--busy=1", "--busy"},         {"--calls=-1", "--calls"},
        {"--calls=x", "--calls"},         {"--calls", "--calls"},         {"--ring-delay=", "--ring-delay"},
        {"--ring-delay=1s", "--ring-delay"}, {"--bad-lines=1,,2", "--bad-lines"}, {"--bad-lines=", "--bad-lines"},
        {"--log=", "--log"},              {"--true-offset=nan", "--true-offset"}, {"A", "A"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.arg);
        const SimCommandLine c = parseSimCommandLine({k.arg});
        EXPECT_NE(c.error.find(k.named), std::string::npos) << c.error;
    }
}

TEST(SimCommandLine, UsageListsEveryOptionItTakes) {
    for (const char* name : {"--true-offset=S", "--calls=N", "--log=FILE", "--bad-lines=LIST", "--leap-second", "--help"})
        EXPECT_NE(simUsage().find(name), std::string::npos) << name;
}

}  // namespace
}  // namespace synclok
