// The line parameters a device string asks the port for.
#include "modem/channel.h"

#include <gtest/gtest.h>

namespace synclok {
namespace {

TEST(LineParametersOf, TheDeviceStringNamesSpeedAndFraming) {
    const struct {
        const char* device;
        LineParameters params;
    } cases[] = {
        {"COM1:1200,e,7,1,rs,cs,ds,asc", {1200, 'E', 7, 1}},
        {"COM2:2400,E,8,1,rs,cs,ds,asc", {2400, 'E', 8, 1}},
        {"COM1:9600,n,8,2", {9600, 'N', 8, 2}},
        {"COM1:300,o,7,1", {300, 'O', 7, 1}},
        // What is left out or not understood keeps the port's default.
        {"COM1:", {1200, 'E', 7, 1}},
        {"COM1", {1200, 'E', 7, 1}},
        {"COM1:fast,x,9,3", {1200, 'E', 7, 1}},
        {"COM1:2400", {2400, 'E', 7, 1}},
    };
    for (const auto& c : cases) {
        const LineParameters got = lineParametersOf(c.device);
        EXPECT_EQ(got.baud, c.params.baud) << c.device;
        EXPECT_EQ(got.parity, c.params.parity) << c.device;
        EXPECT_EQ(got.dataBits, c.params.dataBits) << c.device;
        EXPECT_EQ(got.stopBits, c.params.stopBits) << c.device;
    }
}

}  // namespace
}  // namespace synclok
