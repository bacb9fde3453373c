// The speed a connect message names, as the carrier wait flushes it.
#include "modem/connect_speed.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace synclok
