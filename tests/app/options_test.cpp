// The command line: options first, then the letters in what is left.
#include "app/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "support/json_object.h"

namespace synclok {
namespace {

using Args = std::vector<std::string>;

TEST(Options, ParsedAndRemovedBeforeTheLetters) {
    Options c = parseCommandLine({"--com1=/dev/ttyUSB0", "a", "--simulate", "--sim-offset=-2.5", "R",
                                      "--carrier=text", "--clock=virtual", "--sim-time=1991-06-15T15:30:00Z",
                                      "--line-delay=0.040"});
    EXPECT_TRUE(c.error.empty()) << c.error;
    EXPECT_EQ(c.com1, "/dev/ttyUSB0");
    EXPECT_EQ(c.com2, "/dev/ttyS1");
    EXPECT_EQ(c.commandLine, "a R");
    EXPECT_TRUE(c.simulate);
    EXPECT_DOUBLE_EQ(c.simOffsetSeconds, -2.5);
    EXPECT_TRUE(c.carrierFromText);
    EXPECT_TRUE(c.virtualClock);
    ASSERT_TRUE(c.simTimeMicros.has_value());
    EXPECT_EQ(*c.simTimeMicros, 676999800LL * 1'000'000);
    EXPECT_EQ(c.lineDelaySeconds, 0.040);
    EXPECT_EQ(parseCommandLine({}).lineDelaySeconds, std::nullopt);

    Options line = parseCommandLine({"--simulate", "--sim-line-delay-ms=40", "--sim-jitter-ms=2.5"});
    EXPECT_TRUE(line.error.empty()) << line.error;
    EXPECT_DOUBLE_EQ(line.simLineDelayMs, 40);
    EXPECT_DOUBLE_EQ(line.simJitterMs, 2.5);
}

TEST(Options, RefusedWithAReason) {
    for (auto args : std::vector<Args>{{"--frobnicate"},
                                       {"--sim-time=yesterday"},
                                       {"--sim-time=1991-02-30T00:00:00Z"},
                                       {"--sim-offset=abc"},
                                       {"--carrier=maybe"},
                                       {"--clock=atomic"}}) {
        Options c = parseCommandLine(args);
        EXPECT_FALSE(c.error.empty()) << args[0];
        EXPECT_NE(c.error.find(args[0].substr(0, args[0].find('='))), std::string::npos) << c.error;
    }
}

// The unattended options: what they imply and what they cannot go with.
TEST(Options, UnattendedOptionsAndTheirConflicts) {
    const struct {
        Args args;
        const char* error;  // a part of the refusal, or "" when accepted
    } cases[] = {
        {{"--no-screen", "A"}, ""},
        {{"--no-screen", "--query"}, ""},
        {{"--no-screen", "--chrony-sock=/run/x.sock"}, ""},
        {{"--no-screen"}, "--no-screen needs an automatic run"},
        {{"--no-screen", "R"}, "--no-screen needs an automatic run"},
        {{"--chrony-sock=/run/x.sock", "--simulate"}, "--chrony-sock measures the system clock"},
        {{"--shm=0", "--clock=virtual"}, "--shm measures the system clock"},
        {{"--rtc", "--simulate"}, "--rtc"},
        {{"--query", "--simulate"}, ""},
        // Every service's lines give a mark each, PTB's boundaries too.
        {{"--service=ptb", "--samples=5", "A"}, ""},
        {{"--service=ptb", "--query"}, ""},
        {{"--service=ptb", "--shm=0"}, ""},
        {{"--samples=0"}, "--samples"},
        {{"--samples=61"}, "--samples"},
        {{"--samples=60"}, ""},
        {{"--shm=256"}, "--shm"},
        {{"--max-step=-1"}, "--max-step"},
        {{"--chrony-sock="}, "empty value in '--chrony-sock='"},
        // One run does one thing with its marks.
        {{"--query", "--chrony-sock=/run/x.sock"}, "--query cannot be used with --chrony-sock"},
        {{"--shm=0", "--query"}, "--query cannot be used with --shm"},
        {{"--chrony-sock=/run/x.sock", "--shm=1"}, "--chrony-sock cannot be used with --shm"},
        {{"--if-unsynchronized", "--no-screen", "A"}, ""},
        {{"--if-unsynchronized", "--query"}, ""},
        {{"--if-unsynchronized"}, "--if-unsynchronized needs an automatic run"},
        {{"--if-unsynchronized", "--chrony-sock=/run/x.sock"}, "--if-unsynchronized cannot be used with --chrony-sock"},
        {{"--shm=2", "--if-unsynchronized"}, "--if-unsynchronized cannot be used with --chrony-sock or --shm"},
    };
    for (const auto& k : cases) {
        const Options o = parseCommandLine(k.args);
        if (*k.error == 0) {
            EXPECT_TRUE(o.error.empty()) << k.args[0] << ": " << o.error;
        } else {
            EXPECT_NE(o.error.find(k.error), std::string::npos) << k.args[0] << ": " << o.error;
        }
    }
    EXPECT_EQ(parseCommandLine({"--query"}).rules().marksPerCall, 10);
    EXPECT_EQ(parseCommandLine({"--query", "--samples=1"}).rules().marksPerCall, 1);
    EXPECT_EQ(parseCommandLine({"A"}).rules().marksPerCall, 1);
    EXPECT_TRUE(parseCommandLine({"--shm=3"}).rules().impliesAutomatic());
}

// Only words made of the two letters are letters: a word that merely holds
// an "a" (status, a device path, -h) must not start a time set.
TEST(Options, OnlyWordsOfTheLettersAAndRAreLetters) {
    const struct {
        Args args;
        const char* letters;
    } accepted[] = {
        {{"A"}, "A"}, {{"R"}, "R"}, {{"AR"}, "AR"}, {{"a", "r"}, "a r"}, {{"ra"}, "ra"}, {{"a r"}, "a r"}, {{}, ""},
    };
    for (const auto& k : accepted) {
        Options c = parseCommandLine(k.args);
        EXPECT_TRUE(c.error.empty()) << k.letters << ": " << c.error;
        EXPECT_EQ(c.commandLine, k.letters);
    }
    for (const char* word : {"status", "/dev/ttyACM0", "car", "A1", "Rx", "-"}) {
        Options c = parseCommandLine({"--simulate", "A", word});
        EXPECT_NE(c.error.find(std::string("'") + word + "'"), std::string::npos) << word << ": " << c.error;
        EXPECT_EQ(c.error.find('\n'), std::string::npos) << c.error;
    }
}

// Values the program cannot use are refused, with the option they came in.
TEST(Options, ValuesOutsideWhatTheProgramCanUseAreRefused) {
    const struct {
        Args args;
        const char* named;  // the message names it
    } refused[] = {
        {{"--simulate", "--sim-offset=nan"}, "--sim-offset"},
        {{"--simulate", "--sim-offset=inf"}, "--sim-offset"},
        {{"--simulate", "--sim-offset=-inf"}, "--sim-offset"},
        {{"--simulate", "--sim-offset=1e400"}, "--sim-offset"},
        {{"--simulate", "--sim-offset=1e12"}, "--sim-offset"},
        {{"--simulate", "--sim-offset=-3.2e9"}, "--sim-offset"},
        {{"--sim-offset=5"}, "--simulate"},
        {{"--clock=virtual", "--clock=system", "--sim-offset=5"}, "--clock=virtual"},
        {{"--sim-time=1991-06-15T15:30:00Z"}, "--simulate"},
        {{"--clock=virtual", "--sim-time=1991-06-15T15:30:00Z"}, "--simulate"},
        {{"--simulate", "--sim-time=1979-12-31T23:59:59Z"}, "1980"},
        {{"--simulate", "--sim-time=2100-01-01T00:00:00Z"}, "2099"},
        {{"--simulate", "--clock=system"}, "--clock=system"},
        // A delay is added, never taken away, and seconds of it are a slip.
        {{"--line-delay=-0.001"}, "--line-delay"},
        {{"--line-delay=10.5"}, "--line-delay"},
        {{"--line-delay=nan"}, "--line-delay"},
        {{"--line-delay"}, "--line-delay"},
        {{"--sim-line-delay-ms=40"}, "--simulate"},
        {{"--clock=virtual", "--sim-jitter-ms=2"}, "--simulate"},
        {{"--simulate", "--sim-line-delay-ms=-1"}, "--sim-line-delay-ms"},
        {{"--simulate", "--sim-jitter-ms=nan"}, "--sim-jitter-ms"},
    };
    for (const auto& k : refused) {
        Options c = parseCommandLine(k.args);
        EXPECT_NE(c.error.find(k.named), std::string::npos) << k.args.back() << ": " << c.error;
        EXPECT_EQ(c.error.find('\n'), std::string::npos) << c.error;
    }
    for (auto args : std::vector<Args>{{"--simulate", "--sim-offset=3155760000"},
                                       {"--clock=virtual", "--sim-offset=-3155760000"},
                                       {"--simulate", "--sim-time=1980-01-01T00:00:00Z"},
                                       {"--simulate", "--sim-time=2099-12-31T23:59:59Z"},
                                       {"--clock=system"},
                                       {"--clock=system", "--simulate", "--clock=virtual"},
                                       {"--line-delay=0"},
                                       {"--line-delay=10"}}) {
        Options c = parseCommandLine(args);
        EXPECT_TRUE(c.error.empty()) << args.back() << ": " << c.error;
    }
}

// The words of every refusal, as the user reads them.
TEST(Options, EachRefusalSaysWhyInItsOwnWords) {
    const struct {
        Args args;
        const char* error;
    } cases[] = {
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--com1="}, "empty value in '--com1=': give --com1=PATH"},
        {{"--sim"}, "ambiguous option '--sim': it could be --simulate, --sim-time, --sim-offset, "
                    "--sim-line-delay-ms, --sim-jitter-ms"},
        {{"--simulate=1"}, "--simulate takes no value"},
        {{"--com1"}, "--com1 needs a value: --com1=PATH"},
        {{"A", "--", "--simulate"}, "unexpected '--simulate': the only words are the letters A and R"},
        {{"status"}, "unexpected 'status': the only words are the letters A and R"},
        {{"--sim-time=yesterday"}, "invalid --sim-time (want YYYY-MM-DDTHH:MM:SSZ): yesterday"},
        {{"--simulate", "--sim-time=2100-01-01T00:00:00Z"},
         "--sim-time outside the years the clock can be set to (1980 to 2099): 2100-01-01T00:00:00Z"},
        {{"--sim-offset=abc"}, "invalid --sim-offset (want seconds, at most 100 years either way): abc"},
        {{"--carrier=maybe"}, "invalid --carrier (want dcd or text): maybe"},
        {{"--clock=atomic"}, "invalid --clock (want virtual or system): atomic"},
        {{"--simulate", "--clock=system"},
         "--clock=system cannot be used with --simulate: the simulated time would set the real clock"},
        {{"--sim-offset=5"}, "--sim-offset needs --simulate or --clock=virtual"},
        {{"--clock=virtual", "--sim-time=1991-06-15T15:30:00Z"}, "--sim-time needs --simulate"},
        {{"--service=gps"}, "invalid --service (want usno, nist or ptb): gps"},
        {{"--speed=300"}, "invalid --speed (want 1200, 2400, 4800 or 9600): 300"},
        // The Naval Observatory's line has one speed, named or not.
        {{"--speed=9600"}, "--speed=9600 is not a speed of --service=usno"},
        {{"--speed=2400", "--service=usno"}, "--speed=2400 is not a speed of --service=usno"},
        {{"--speed=2400", "--service=ptb"}, "--speed=2400 is not a speed of --service=ptb"},
        {{"--dial=12027621594"}, "--dial wants a dial command that starts with ATD and has a number: 12027621594"},
        {{"--dial=ATD"}, "--dial wants a dial command that starts with ATD and has a number: ATD"},
        {{"--dial=ATDT5551234;"}, "--dial holds ';', which is not a dial character: ATDT5551234;"},
        {{"--dial=ATDT1 ATZ"}, "--dial holds 'Z', which is not a dial character: ATDT1 ATZ"},
        // Dial characters but no number: the modem would go off hook and dial nothing.
        {{"--dial=ATDT"}, "--dial wants a dial command that starts with ATD and has a number: ATDT"},
        {{"--dial=ATDT,,W"}, "--dial wants a dial command that starts with ATD and has a number: ATDT,,W"},
        {{"--dial=ATDP*#"}, "--dial wants a dial command that starts with ATD and has a number: ATDP*#"},
        {{"--dial=ATDT9,,,1 (303) 494-4774 W *70 1234567890"},
         "--dial is longer than the modem's 40 characters of a command line: ATDT9,,,1 (303) 494-4774 W *70 1234567890"},
    };
    for (const auto& k : cases) EXPECT_EQ(parseCommandLine(k.args).error, k.error) << k.args.back();
}

TEST(Options, ADialCommandUpToFortyCharactersWithOneDigitIsTaken) {
    for (const char* dial : {"ATD1", "atdt9", "ATDT9,13034944774", "ATDP(303) 494-4774",
                             "ATDT9,,,1 (303) 494-4774 W *70 123456789"}) {
        const Options read = parseCommandLine({std::string("--dial=") + dial});
        EXPECT_EQ(read.error, "") << dial;
        ASSERT_EQ(read.dialCommands.size(), 1u) << dial;
        EXPECT_EQ(read.dialCommands.front(), dial);
    }
}

TEST(Options, HelpAndVersion) {
    EXPECT_TRUE(parseCommandLine({"--help"}).help);
    EXPECT_TRUE(parseCommandLine({"--version"}).version);
    EXPECT_NE(usage().find("--carrier=dcd|text"), std::string::npos);
    EXPECT_NE(usage().find("--clock=system"), std::string::npos);
}

// The help is made from the option table: every option the parser takes is
// in it, with the defaults the program really has, and it fits a terminal.
TEST(Options, HelpNamesEveryOptionWithItsDefaultsWithinEightyColumns) {
    for (const char* shown : {"  A ", "  R ", "--com1=PATH", "--com2=PATH", "--carrier=dcd|text", "--clock=system|virtual",
                              "--clock-log=FILE", "--simulate", "--sim-time=YYYY-MM-DDTHH:MM:SSZ",
                              "--sim-offset=SECONDS", "--line-delay=SECONDS", "--service=usno|nist|ptb",
                              "--speed=1200|2400|4800|9600", "--dial=COMMAND", "--help", "--version", "KS360.DAT",
                              "CAP_SYS_TIME"})
        EXPECT_NE(usage().find(shown), std::string::npos) << shown;
    const Options defaults;
    EXPECT_NE(usage().find("(default " + defaults.com1 + ")"), std::string::npos);
    EXPECT_NE(usage().find("(default " + defaults.com2 + ")"), std::string::npos);
    std::size_t start = 0;
    for (std::size_t end; (end = usage().find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 79u) << usage().substr(start, end - start);
    EXPECT_EQ(start, usage().size()) << "the help ends with a line end";
}

// The service, its speed and the dial list as the call will use them.
TEST(Options, ServiceSpeedAndDialCommands) {
    const struct {
        Args args;
        const char* service;
        int speed;
        std::vector<std::string> dial;
    } cases[] = {
        {{}, "usno", 0, {}},
        {{"--service=usno", "--speed=1200"}, "usno", 1200, {}},
        {{"--service=nist"}, "nist", 0, {}},
        {{"--speed=9600", "--service=nist"}, "nist", 9600, {}},
        {{"--service=nist", "--speed=2400", "--dial=ATDT9,13034944774", "--dial=atdp 1 (303) 494-4774"},
         "nist",
         2400,
         {"ATDT9,13034944774", "atdp 1 (303) 494-4774"}},
        {{"--dial=ATDT*70W12027621594"}, "usno", 0, {"ATDT*70W12027621594"}},
        // Either service takes several marks, measures only or feeds a daemon.
        {{"--service=nist", "--samples=5"}, "nist", 0, {}},
        {{"--service=nist", "--query"}, "nist", 0, {}},
        {{"--service=nist", "--chrony-sock=/run/chrony.synclok.sock"}, "nist", 0, {}},
        {{"--service=nist", "--shm=2", "--speed=9600"}, "nist", 9600, {}},
    };
    for (const auto& k : cases) {
        const Options o = parseCommandLine(k.args);
        EXPECT_EQ(o.error, "") << k.args.size();
        EXPECT_EQ(o.service, k.service);
        EXPECT_EQ(o.speed, k.speed);
        EXPECT_EQ(o.dialCommands, k.dial);
    }
}

TEST(Options, NoRealtimeIsASwitch) {
    EXPECT_FALSE(parseCommandLine({}).noRealtime);
    const Options o = parseCommandLine({"--no-realtime", "A"});
    EXPECT_TRUE(o.error.empty()) << o.error;
    EXPECT_TRUE(o.noRealtime);
    EXPECT_NE(parseCommandLine({"--no-realtime=yes"}).error.find("--no-realtime"), std::string::npos);
}

TEST(Options, TheClockLogTakesAFileName) {
    EXPECT_EQ(parseCommandLine({"--clock=virtual", "--clock-log=sets.log"}).clockLogPath, "sets.log");
    EXPECT_EQ(parseCommandLine({}).clockLogPath, "");
    const Options c = parseCommandLine({"--simulate", "--clock-log="});
    EXPECT_NE(c.error.find("--clock-log"), std::string::npos) << c.error;
}

// The GNU ways of writing a command line all mean what they say.
TEST(Options, TheCommandLineTheGnuWay) {
    const struct {
        Args args;
        const char* com1;
        double offset;
        const char* letters;
        bool help, version;
    } cases[] = {
        {{"--com1", "/dev/ttyUSB0", "A"}, "/dev/ttyUSB0", 0, "A", false, false},
        {{"--com1=/dev/ttyUSB0", "A"}, "/dev/ttyUSB0", 0, "A", false, false},
        {{"--simul", "--sim-off", "-2.5", "a"}, "/dev/ttyS0", -2.5, "a", false, false},
        {{"A", "--simulate", "--", "R"}, "/dev/ttyS0", 0, "A R", false, false},
        {{"-h"}, "/dev/ttyS0", 0, "", true, false},
        {{"-V"}, "/dev/ttyS0", 0, "", false, true},
        {{"--he"}, "/dev/ttyS0", 0, "", true, false},
        {{"-hV"}, "/dev/ttyS0", 0, "", true, true},
    };
    for (const auto& k : cases) {
        const Options o = parseCommandLine(k.args);
        EXPECT_EQ(o.error, "") << k.args.front();
        EXPECT_EQ(o.com1, k.com1);
        EXPECT_EQ(o.simOffsetSeconds, k.offset);
        EXPECT_EQ(o.commandLine, k.letters);
        EXPECT_EQ(o.help, k.help);
        EXPECT_EQ(o.version, k.version);
    }
}

TEST(Options, AUsageErrorIsOneLineAndWhereToLook) {
    EXPECT_EQ(usageErrorText("unknown option: --x"), "synclok: unknown option: --x\nTry 'synclok --help'\n");
}

// The built program, run by the shell with these arguments: its exit
// status and what it wrote on both outputs. Skips when it is not built.
// It runs unable to set the clock (tests/support/without_clock.sh): some
// of these command lines name neither --simulate nor --clock=virtual.
struct Ran {
    int status = -1;
    std::string out;
};
// redirect: where the outputs go; the pipe read is the shell's standard output.
Ran runProgram(const std::string& args, const std::string& redirect = "2>&1") {
    std::error_code ec;
    const std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "synclok";
    if (!std::filesystem::exists(binary)) return {};
    const std::string command = std::string(SYNCLOK_SOURCE_DIR) + "/tests/support/without_clock.sh " + binary.string() +
                                " " + args + " " + redirect + " </dev/null";
    Ran ran;
    std::FILE* f = ::popen(command.c_str(), "r");
    if (!f) return ran;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) ran.out.append(buffer, n);
    const int status = ::pclose(f);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return ran;
}

// What the shell sees from the built program: status 2, the reason and the
// pointer to --help on standard error, and nothing of the screen.
TEST(Options, TheProgramRefusesAWordWithStatusTwoAndTwoLines) {
    for (const char* args : {"--simulate status", "--simulate --sim-offset=nan A",
                             "--clock=virtual --sim-time=1991-06-15T15:30:00Z"}) {
        const Ran ran = runProgram(args);
        if (ran.status < 0) GTEST_SKIP() << "synclok not built";
        EXPECT_EQ(ran.status, 2) << args;
        EXPECT_EQ(ran.out.rfind("synclok: ", 0), 0u) << ran.out;
        const std::size_t firstEnd = ran.out.find('\n');
        ASSERT_NE(firstEnd, std::string::npos) << ran.out;
        EXPECT_EQ(ran.out.substr(firstEnd + 1), "Try 'synclok --help'\n") << args;
    }
}

// The marks a call asks for must fit in the call its service keeps (NIST's
// 40 s: 5 s to its first line, 10 s for the measured marks, a mark a
// second, 5 s spare): what cannot fit is refused before anything is
// dialed, with status 2 and the limit named.
TEST(Options, MarksThatCannotFitInTheServicesCallAreRefused) {
    const struct {
        const char* args;
        const char* error;  // a part of the refusal, or "" when accepted
    } cases[] = {
        {"--simulate --service=nist --samples=21 A", "--samples=21 cannot fit in a call to --service=nist"},
        {"--simulate --service=nist --query --samples=60", "keeps a call 40 s, and 60 marks need 80 s"},
        {"--simulate --service=nist --query --samples=30", "at most 20 fit"},
        {"--simulate --service=nist --samples=20 A", ""},
        // A measurement's own ten marks fit, and so do the most --samples
        // takes on the services whose calls are the program's own bound.
        {"--simulate --service=nist --query", ""},
        {"--simulate --service=usno --samples=60 A", ""},
        {"--simulate --service=ptb --query --samples=60", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        std::vector<std::string> args;
        for (std::string rest = c.args; !rest.empty();) {
            const std::size_t blank = rest.find(' ');
            args.push_back(rest.substr(0, blank));
            rest = blank == std::string::npos ? "" : rest.substr(blank + 1);
        }
        const Options o = parseCommandLine(args);
        if (*c.error == 0) {
            EXPECT_EQ(o.error, "");
            continue;
        }
        EXPECT_NE(o.error.find(c.error), std::string::npos) << o.error;
        const Ran ran = runProgram(c.args);
        if (ran.status < 0) GTEST_SKIP() << "synclok not built";
        EXPECT_EQ(ran.status, 2);
        EXPECT_EQ(ran.out, usageErrorText(o.error));
    }
}

// A clock log that cannot be written is found before the screen starts.
TEST(Options, TheProgramNamesAClockLogItCannotOpen) {
    const Ran ran = runProgram("--simulate --clock-log=/nonexistent-synclok-dir/sets.log A");
    if (ran.status < 0) GTEST_SKIP() << "synclok not built";
    // Only an administrator can mend it: a unit should not try again.
    EXPECT_EQ(ran.status, 78);
    EXPECT_EQ(ran.out, "synclok: /nonexistent-synclok-dir/sets.log: No such file or directory\n");
}

TEST(Options, TheProgramPrintsItsHelpAndExitsZero) {
    const Ran ran = runProgram("--help");
    if (ran.status < 0) GTEST_SKIP() << "synclok not built";
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, usage());
}

// Runs that end before any call: the status says whether trying again
// later can help, and --json still gives the failed result on standard
// output, alone.
TEST(Options, ARunEndedBeforeAnyCallHasItsStatusAndItsJson) {
    const struct {
        const char* args;
        int status;
        const char* error;
    } cases[] = {
        {"--clock=virtual --clock-log=/nonexistent-synclok-dir/sets.log --no-screen --json A", 78,
         "/nonexistent-synclok-dir/sets.log: No such file or directory"},
        // A daemon that is not there yet may be restarting.
        {"--chrony-sock=/nonexistent-synclok-dir/x.sock --no-screen --json", 1, "/nonexistent-synclok-dir/x.sock"},
    };
    for (const auto& k : cases) {
        const Ran ran = runProgram(k.args, "2>/dev/null");
        if (ran.status < 0) GTEST_SKIP() << "synclok not built";
        EXPECT_EQ(ran.status, k.status) << k.args;
        const auto o = testing::readJsonObject(ran.out);
        ASSERT_TRUE(o) << ran.out;
        EXPECT_EQ(o->at("result").text, "failed");
        EXPECT_NE(o->at("error").text.find(k.error), std::string::npos) << o->at("error").text;
    }
}

// Output that could not be written is an error, not a quiet success.
TEST(Options, TheProgramReportsAWriteErrorOnStandardOutput) {
    for (const char* args : {"--help", "-V"}) {
        const Ran ran = runProgram(args, "2>&1 >/dev/full");
        if (ran.status < 0) GTEST_SKIP() << "synclok not built";
        EXPECT_EQ(ran.status, 1) << args;
        EXPECT_EQ(ran.out, "synclok: write error: No space left on device\n") << args;
    }
}

}  // namespace
}  // namespace synclok
