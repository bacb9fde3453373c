// The simulated services' registry: which service a dial's digits reach,
// and that every row can make its service.
#include "sim/service_registry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace synclok {
namespace {

struct Reach {
    const char* digits;
    std::optional<std::string_view> service;  // the row's name; nothing for no answer
};

constexpr Reach kReaches[] = {
    {"13034944774", "nist"},
    {"913034944774", "nist"},        // an outside line's prefix first
    {"3034944774", "nist"},          // area code and number alone
    {"034944774", std::nullopt},     // too short to be NIST's
    {"0049531512038", "ptb"},        // from abroad
    {"0531512038", "ptb"},           // within Germany
    {"01141531512038", "ptb"},       // another international prefix
    {"049531512039", std::nullopt},  // one digit off
    {"0099912345", "other laboratory"},
    {"12027621594", "usno time"},
    {"7621594", "usno time"},
    {"12026530018", "usno info"},
    {"1594", std::nullopt},
    {"", std::nullopt},
};

TEST(SimServiceRegistry, DialReachesTheServiceWhoseNumberItEndsWith) {
    SimServiceRegistry registry;
    registry.setObservatoryNumbers("7621594", "6530018");
    for (const Reach& r : kReaches) {
        const SimServiceRow* row = registry.reached(r.digits);
        if (!r.service) EXPECT_EQ(row, nullptr) << r.digits << " reached " << (row ? row->name : "");
        else if (row == nullptr) ADD_FAILURE() << r.digits << " reached nothing, want " << *r.service;
        else EXPECT_EQ(row->name, *r.service) << r.digits;
    }
}

TEST(SimServiceRegistry, ObservatoryAnswersOnlyOnceItsNumbersAreHandedOver) {
    SimServiceRegistry registry;
    EXPECT_EQ(registry.reached("7621594"), nullptr);
    EXPECT_EQ(registry.reached(""), nullptr);
    registry.setObservatoryNumbers("1112222", "3334444");
    EXPECT_EQ(registry.reached("7621594"), nullptr);
    ASSERT_NE(registry.reached("1112222"), nullptr);
    EXPECT_EQ(registry.reached("1112222")->name, "usno time");
}

// A line that swallows what it is sent, enough for a service to be made.
class NullLine : public ServiceLine {
public:
    using ServiceLine::send;
    std::int64_t send(std::string_view, std::int64_t earliest, std::optional<MarkAt>) override { return earliest; }
    std::int64_t freeAt() const override { return 0; }
    std::int64_t charMicros() const override { return kCharMicros; }
};

TEST(SimServiceRegistry, EveryRowMakesAServiceAndAnswersAt1200) {
    const SimServiceRegistry registry;
    const SimServiceKnobs knobs;
    NullLine line;
    for (const SimServiceRow& row : registry.rows()) {
        EXPECT_NE(row.make(line, knobs), nullptr) << row.name;
        EXPECT_TRUE(row.answersAt(1200)) << row.name;
        EXPECT_FALSE(row.answersAt(300)) << row.name;
    }
    EXPECT_TRUE(registry.reached("13034944774")->answersAt(9600));
    EXPECT_FALSE(registry.reached("0049531512038")->answersAt(9600));
}

}  // namespace
}  // namespace synclok
