// The command line: options first, then the letters in what is left.
#include "app/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace synclok {
namespace {

using Args = std::vector<std::string>;

TEST(Options, ParsedAndRemovedBeforeTheLetters) {
    CommandLine c = parseCommandLine({"--com1=/dev/ttyUSB0", "a", "--simulate", "--sim-offset=-2.5", "R",
                                      "--carrier=text", "--clock=virtual", "--sim-time=1991-06-15T15:30:00Z"});
    EXPECT_TRUE(c.error.empty()) << c.error;
    EXPECT_EQ(c.com1, "/dev/ttyUSB0");
    EXPECT_EQ(c.com2, "/dev/ttyS1");
    EXPECT_EQ(c.letters, "a R");
    EXPECT_TRUE(c.simulate);
    EXPECT_DOUBLE_EQ(c.simOffsetSeconds, -2.5);
    EXPECT_TRUE(c.carrierFromText);
    EXPECT_TRUE(c.virtualClock);
    ASSERT_TRUE(c.simTimeMicros.has_value());
    EXPECT_EQ(*c.simTimeMicros, 676999800LL * 1'000'000);
}

TEST(Options, RefusedWithAReason) {
    for (auto args : std::vector<Args>{{"--frobnicate"},
                                       {"--sim-time=yesterday"},
                                       {"--sim-time=1991-02-30T00:00:00Z"},
                                       {"--sim-offset=abc"},
                                       {"--carrier=maybe"},
                                       {"--clock=atomic"}}) {
        CommandLine c = parseCommandLine(args);
        EXPECT_FALSE(c.error.empty()) << args[0];
        EXPECT_NE(c.error.find(args[0].substr(0, args[0].find('='))), std::string::npos) << c.error;
    }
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
        CommandLine c = parseCommandLine(k.args);
        EXPECT_TRUE(c.error.empty()) << k.letters << ": " << c.error;
        EXPECT_EQ(c.letters, k.letters);
    }
    for (const char* word : {"status", "/dev/ttyACM0", "-h", "car", "A1", "Rx", "-"}) {
        CommandLine c = parseCommandLine({"--simulate", "A", word});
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
    };
    for (const auto& k : refused) {
        CommandLine c = parseCommandLine(k.args);
        EXPECT_NE(c.error.find(k.named), std::string::npos) << k.args.back() << ": " << c.error;
        EXPECT_EQ(c.error.find('\n'), std::string::npos) << c.error;
    }
    for (auto args : std::vector<Args>{{"--simulate", "--sim-offset=3155760000"},
                                       {"--clock=virtual", "--sim-offset=-3155760000"},
                                       {"--simulate", "--sim-time=1980-01-01T00:00:00Z"},
                                       {"--simulate", "--sim-time=2099-12-31T23:59:59Z"},
                                       {"--clock=system"},
                                       {"--clock=system", "--simulate", "--clock=virtual"}}) {
        CommandLine c = parseCommandLine(args);
        EXPECT_TRUE(c.error.empty()) << args.back() << ": " << c.error;
    }
}

TEST(Options, HelpAndVersion) {
    EXPECT_TRUE(parseCommandLine({"--help"}).help);
    EXPECT_TRUE(parseCommandLine({"--version"}).version);
    EXPECT_NE(std::string(kUsage).find("--carrier=dcd|text"), std::string::npos);
    EXPECT_NE(std::string(kUsage).find("--clock=system"), std::string::npos);
}

TEST(Options, AUsageErrorIsOneLineAndWhereToLook) {
    EXPECT_EQ(usageErrorText("unknown option: --x"), "synclok: unknown option: --x\nTry 'synclok --help'\n");
}

// What the shell sees from the built program: status 2, the reason and the
// pointer to --help on standard error, and nothing of the screen.
TEST(Options, TheProgramRefusesAWordWithStatusTwoAndTwoLines) {
    std::error_code ec;
    const std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "synclok";
    if (!std::filesystem::exists(binary)) GTEST_SKIP() << "no " << binary;
    for (const char* args : {"--simulate status", "--simulate --sim-offset=nan A",
                             "--clock=virtual --sim-time=1991-06-15T15:30:00Z"}) {
        const std::string command = binary.string() + " " + args + " 2>&1 </dev/null";
        std::FILE* f = ::popen(command.c_str(), "r");
        ASSERT_NE(f, nullptr);
        std::string out;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
        const int status = ::pclose(f);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args;
        EXPECT_EQ(out.rfind("synclok: ", 0), 0u) << out;
        const std::size_t firstEnd = out.find('\n');
        ASSERT_NE(firstEnd, std::string::npos) << out;
        EXPECT_EQ(out.substr(firstEnd + 1), "Try 'synclok --help'\n") << args;
    }
}

}  // namespace
}  // namespace synclok
