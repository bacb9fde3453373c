// --service against the service registry: every service there is taken by
// its name, offered in the help (where the completion reads it) and named
// in the refusal of any other word, and the default is the registry's.
#include <gtest/gtest.h>

#include <string>

#include "app/options.h"
#include "service/service.h"

namespace synclok {
namespace {

TEST(ServiceOption, TakesEveryServiceOfTheRegistryByName) {
    ASSERT_FALSE(allServices().empty());
    for (const Service* s : allServices()) {
        const Options o = parseCommandLine({"--service=" + std::string(s->name)});
        EXPECT_EQ(o.error, "") << s->name;
        EXPECT_EQ(o.service, s->name);
        EXPECT_EQ(findService(o.service), s);
    }
    EXPECT_EQ(parseCommandLine({}).service, defaultService().name);
}

TEST(ServiceOption, HelpAndRefusalListTheRegistrysNames) {
    std::string words;
    std::string refused;
    const auto services = allServices();
    for (std::size_t i = 0; i < services.size(); ++i) {
        words += (i ? "|" : "") + std::string(services[i]->name);
        refused += (i == 0 ? "" : i + 1 == services.size() ? " or " : ", ") + std::string(services[i]->name);
    }
    EXPECT_NE(usage().find("  --service=" + words + "\n"), std::string::npos) << usage();
    EXPECT_EQ(parseCommandLine({"--service=gps"}).error, "invalid --service (want " + refused + "): gps");
}

// The help's words as one line, the wrapping undone.
std::string unwrapped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') c = ' ';
        if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
    }
    return out;
}

TEST(ServiceOption, HelpDescribesEachServiceAndMarksTheDefault) {
    const std::string help = unwrapped(usage());
    EXPECT_NE(help.find("--service=" + serviceNames() + " the time service called: " + describeServices()),
              std::string::npos)
        << help;
    for (const Service* s : allServices()) {
        const std::string named = std::string(s->owner) + " (" + std::string(s->name);
        const bool isDefault = s == &defaultService();
        EXPECT_NE(describeServices().find(named), std::string::npos) << s->name;
        EXPECT_EQ(describeServices().find(named + ", the default") != std::string::npos, isDefault) << s->name;
    }
}

}  // namespace
}  // namespace synclok
