// The port core keeps every byte's own stamp beside it: a reader that asks
// when the byte it just took came in must get that byte's moment, not the
// moment of a later chunk, a dropped byte, or a session before a reopen.
#include "platform/port_core.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/runtime_error.h"
#include "platform/serial_port.h"
#include "support/byte_time_print.h"

namespace synclok {
namespace {

constexpr ByteTime kFirst{1'000'000, 50};
constexpr ByteTime kSecond{1'000'900, 950};
constexpr ByteTime kThird{1'002'000, 2'050};

class PortCoreStamps : public ::testing::Test {
protected:
    void SetUp() override { core.open("/dev/ttyS0"); }

    // Reads every waiting byte with the stamp it carried.
    std::vector<std::pair<char, ByteTime>> readAll() {
        std::vector<std::pair<char, ByteTime>> got;
        while (core.waiting() > 0) {
            const char byte = static_cast<char>(core.readByte());
            got.emplace_back(byte, core.lastByteTime());
        }
        return got;
    }

    PortCore core;
};

using Stamped = std::vector<std::pair<char, ByteTime>>;

TEST_F(PortCoreStamps, EachByteKeepsTheStampOfItsOwnChunk) {
    EXPECT_EQ(core.lastByteTime(), ByteTime{}) << "nothing read yet";
    core.receive("AB", kFirst);
    core.receive("C", kSecond);
    EXPECT_EQ(readAll(), (Stamped{{'A', kFirst}, {'B', kFirst}, {'C', kSecond}}));
    // A failed read leaves the last byte's stamp alone.
    EXPECT_THROW(core.readByte(), RuntimeError);
    EXPECT_EQ(core.lastByteTime(), kSecond);
}

// The kept bytes are the oldest, so they keep the oldest stamps; what
// arrives once there is room again carries its own.
TEST_F(PortCoreStamps, AnOverrunDropsTheNewBytesWithTheirStamps) {
    core.receive(std::string(kReceiveBufferSize - 1, 'x'), kFirst);
    core.receive("YZ", kSecond);
    ASSERT_EQ(core.overruns(), 1u);
    for (std::size_t i = 0; i + 1 < kReceiveBufferSize; ++i) core.readByte();
    EXPECT_EQ(core.lastByteTime(), kFirst);
    EXPECT_EQ(readAll(), (Stamped{{'Y', kSecond}}));
    core.receive("M", kThird);
    EXPECT_EQ(readAll(), (Stamped{{'M', kThird}}));
}

TEST_F(PortCoreStamps, CloseAndReopenForgetTheOldSessionsStamps) {
    core.receive("AB", kFirst);
    core.readByte();
    core.close();
    EXPECT_EQ(core.lastByteTime(), ByteTime{});
    core.receive("lost", kSecond);
    core.open("/dev/ttyS1");
    EXPECT_EQ(core.lastByteTime(), ByteTime{});
    core.receive("N", kThird);
    EXPECT_EQ(readAll(), (Stamped{{'N', kThird}}));
}

// What came in before the device went is read with its stamps; nothing
// after the break is taken.
TEST_F(PortCoreStamps, ABrokenPortDeliversItsLastBytesWithTheirStamps) {
    core.receive("OK", kFirst);
    core.markBroken(0);
    core.receive("late", kSecond);
    EXPECT_EQ(core.readByte(), 'O');
    EXPECT_EQ(core.lastByteTime(), kFirst);
    EXPECT_EQ(core.readByte(), 'K');
    EXPECT_EQ(core.lastByteTime(), kFirst);
    EXPECT_THROW(core.waiting(), RuntimeError);
}

}  // namespace
}  // namespace synclok
