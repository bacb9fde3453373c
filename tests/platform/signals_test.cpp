// Termination signals only leave a note.
#include "platform/signals.h"

#include <gtest/gtest.h>

#include <csignal>

namespace synclok {
namespace {

class SignalsTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        installTerminationHandlers();
        clearPendingSignal();
    }
    void TearDown() override { clearPendingSignal(); }
};

TEST_P(SignalsTest, RaisedSignalIsNotedNotFatal) {
    EXPECT_EQ(pendingSignal(), 0);
    ASSERT_EQ(std::raise(GetParam()), 0);
    EXPECT_EQ(pendingSignal(), GetParam());
}

TEST_P(SignalsTest, HandlerDoesNotRestartWaits) {
    struct sigaction current {};
    ASSERT_EQ(sigaction(GetParam(), nullptr, &current), 0);
    EXPECT_EQ(current.sa_flags & SA_RESTART, 0);
    EXPECT_NE(current.sa_handler, SIG_DFL);
    EXPECT_NE(current.sa_handler, SIG_IGN);
}

INSTANTIATE_TEST_SUITE_P(Termination, SignalsTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT));

TEST(SignalsPipeTest, BrokenPipeIsIgnored) {
    installTerminationHandlers();
    clearPendingSignal();
    struct sigaction current {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
    EXPECT_EQ(std::raise(SIGPIPE), 0);
    EXPECT_EQ(pendingSignal(), 0);
}

}  // namespace
}  // namespace synclok
