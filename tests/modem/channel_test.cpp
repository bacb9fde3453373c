// The line parameters a device string asks the port for.
#include "modem/channel.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/runtime_error.h"
#include "platform/tty_port.h"
#include "support/error_of.h"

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

// A pseudo-terminal whose other side is closed is a device gone: the
// channel says so once its port raised 57, until it is opened again.
TEST(ModemChannel, KnowsWhenItsDeviceVanished) {
    const auto openPty = [] {
        const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master >= 0 && (grantpt(master) != 0 || unlockpt(master) != 0)) return -1;
        return master;
    };
    int master = openPty();
    if (master < 0) GTEST_SKIP() << "no pseudo-terminals";
    TtyPort port;
    ModemChannel channel(port);
    channel.setDevicePaths(ptsname(master), "/dev/null");
    channel.open("COM1:1200,e,7,1");
    EXPECT_FALSE(channel.vanished());
    ::close(master);
    port.pump();
    EXPECT_EQ(testing::errorOf([&] { channel.waiting(); }).number(), kDeviceIoError);
    EXPECT_TRUE(channel.vanished());
    channel.close();
    EXPECT_TRUE(channel.vanished()) << "closing forgets nothing the trap still needs";

    master = openPty();
    ASSERT_GE(master, 0);
    channel.setDevicePaths(ptsname(master), "/dev/null");
    channel.open("COM1:1200,e,7,1");
    EXPECT_FALSE(channel.vanished());
    channel.close();
    ::close(master);
}

}  // namespace
}  // namespace synclok
