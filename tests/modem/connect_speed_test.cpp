// The speed a connect message names, as the carrier wait flushes it.
#include "modem/connect_speed.h"

#include <gtest/gtest.h>

#include <string>

namespace synclok {
namespace {

TEST(ConnectSpeed, TheLastConnectMessageNamesTheSpeed) {
    const struct {
        const char* flushed;
        std::optional<int> speed;
    } cases[] = {
        {"\r\nCONNECT 1200\r\n", 1200},
        {"\r\nCONNECT 2400/ARQ\r\n", 2400},
        {"ATDT1202\r\r\nCONNECT  9600\r\n", 9600},
        // A bare CONNECT names no speed: the port's own stands.
        {"\r\nCONNECT\r\n", std::nullopt},
        // A redial's old message comes before the new one.
        {"\r\nCONNECT 1200\r\nNO CARRIER\r\nCONNECT 2400\r\n", 2400},
        // Digits the flush cut off may be the start of a longer number.
        {"\r\nCONNECT 24", std::nullopt},
        {"\r\nNO CARRIER\r\n", std::nullopt},
        {"", std::nullopt},
        {"\r\nCONNECT 0\r\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(connectSpeed(c.flushed, "CONNECT"), c.speed) << c.flushed;
    // The connect message is the user's setting.
    EXPECT_EQ(connectSpeed("\r\nCARRIER 2400\r\n", "CARRIER"), 2400);
    EXPECT_EQ(connectSpeed("\r\nCONNECT 2400\r\n", ""), std::nullopt);
}

TEST(ConnectSpeed, OnlyAModemsRateIsTakenSuffixesIgnored) {
    for (int speed : kConnectSpeeds) {
        const std::string text = std::to_string(speed);
        EXPECT_EQ(connectSpeed("\r\nCONNECT " + text + "\r\n", "CONNECT"), speed) << speed;
        EXPECT_EQ(connectSpeed("\r\nCONNECT " + text + "/ARQ\r\n", "CONNECT"), speed) << speed;
        EXPECT_EQ(connectSpeed("\r\nCONNECT " + text + "/V42BIS\r\n", "CONNECT"), speed) << speed;
    }
    // Numbers no modem connects at, some of them noise in a real rate:
    // the port's speed stands, as for a bare CONNECT.
    for (const char* flushed : {"\r\nCONNECT 1201\r\n", "\r\nCONNECT 120\r\n", "\r\nCONNECT 50\r\n",
                                "\r\nCONNECT 12000000\r\n", "\r\nCONNECT 2400000/ARQ\r\n",
                                "\r\nCONNECT 9601/ARQ\r\n", "\r\nCONNECT 75\r\n", "\r\nCONNECT 230400\r\n",
                                "\r\nCONNECT 1O200\r\n"})
        EXPECT_EQ(connectSpeed(flushed, "CONNECT"), std::nullopt) << flushed;
}

}  // namespace
}  // namespace synclok
