// The command line: options first, then the letters in what is left.
#include "app/options.h"

#include <gtest/gtest.h>

namespace synclok {
namespace {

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
    for (auto args : std::vector<std::vector<std::string>>{{"--frobnicate"},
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

TEST(Options, HelpAndVersion) {
    EXPECT_TRUE(parseCommandLine({"--help"}).help);
    EXPECT_TRUE(parseCommandLine({"--version"}).version);
    EXPECT_NE(std::string(kUsage).find("--carrier=dcd|text"), std::string::npos);
}

}  // namespace
}  // namespace synclok
