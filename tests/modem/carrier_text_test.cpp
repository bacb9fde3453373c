// Carrier read from the modem's messages.
#include "modem/carrier_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace synclok {
namespace {

TEST(CarrierText, MessagesDecideInTheOrderTheyCame) {
    struct Case {
        const char* name;
        std::vector<std::string> flushes;
        bool before, after;
    } cases[] = {
        {"connect", {"\r\nCONNECT 1200\r\n"}, false, true},
        {"split across two flushes", {"\r\nCONN", "ECT 1200\r\n"}, false, true},
        {"split in three", {"CO", "NNE", "CT"}, false, true},
        {"busy is no carrier", {"\r\nBUSY\r\n"}, false, false},
        {"no carrier after connect", {"\r\nCONNECT\r\n", "\r\nNO CARRIER\r\n"}, false, false},
        {"connect after no carrier in one flush", {"NO CARRIER\r\nCONNECT\r\n"}, false, true},
        {"no carrier split", {"NO CAR", "RIER"}, true, false},
        {"unrelated text keeps the state", {"HELLO"}, true, true},
        {"lower case is not the message", {"connect"}, false, false},
    };
    for (const auto& c : cases) {
        CarrierText t("CONNECT", "NO CARRIER");
        bool carrier = c.before;
        for (const auto& f : c.flushes) carrier = t.scan(f, carrier);
        EXPECT_EQ(carrier, c.after) << c.name;
    }
}

TEST(CarrierText, AFreshScannerForEachWaitForgetsTheOldTail) {
    CarrierText first("CONNECT", "NO CARRIER");
    first.scan("xxCONN", false);
    CarrierText next("CONNECT", "NO CARRIER");
    EXPECT_FALSE(next.scan("ECT", false));
}

TEST(ReportsNoCarrier, TheMessageAloneOrAsWordsAnywhereOnTheLine) {
    const struct {
        const char* line;
        const char* message;
        bool lost;
    } cases[] = {
        {"NO CARRIER\r", "NO CARRIER", true},
        {"NO CARRIER", "NO CARRIER", true},
        {"48422 16NO CARRIER\r", "NO CARRIER", true},  // cut a time line short
        {"48422 166 153045 UTC\r", "NO CARRIER", false},
        {"NO CARRIE\r", "NO CARRIER", false},
        // A numeric result is a digit: only alone on its line.
        {"3\r", "3", true},
        {"48422 166 153043 UTC\r", "3", false},
        {"NO CARRIER\r", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(reportsNoCarrier(c.line, c.message), c.lost) << c.line << " / " << c.message;
}

}  // namespace
}  // namespace synclok
