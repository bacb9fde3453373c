// Each handled signal (SIGTERM, SIGHUP, SIGINT, SIGQUIT) in the middle of a call, on the real program: it runs
// with --simulate in a pseudo-terminal, the test types A on the main screen
// and sends the signal while the call is being dialled. The program must
// end with 128 + the signal and give the terminal back: leave the alternate
// screen, then write the kept last screen.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "support/pty_child.h"

namespace synclok {
namespace {

namespace fs = std::filesystem;

constexpr auto kPatience = std::chrono::seconds(30);
// What curses writes when it gives the normal screen back.
constexpr std::string_view kLeaveAlternateScreen = "\x1b[?1049l";

// The real program, next to the test binary, with --simulate on a
// pseudo-terminal in a scratch directory holding a default KS360.DAT.
class ProgramInPty {
public:
    ProgramInPty() : child_(testing::binaryNextToThisOne("synclok").string(), {"--simulate"}, dir_.path()) {}

    bool started() const { return child_.started(); }
    pid_t pid() const { return child_.pid(); }
    const std::string& output() const { return child_.output(); }
    // Reads until the output holds text from position from on; false on
    // timeout or end.
    bool waitFor(std::string_view text, std::size_t from = 0) {
        return child_.waitFor(text, testing::PtyClock::now() + kPatience, from);
    }
    void type(std::string_view bytes) { child_.type(bytes); }
    // Reads to the end of the output and reaps the child: its wait status.
    int finish() { return child_.finish(kPatience); }

private:
    testing::ScratchDir dir_;
    testing::PtyChild child_;
};

bool programBuilt() { return fs::exists(testing::binaryNextToThisOne("synclok")); }

struct SignalCase {
    const char* name;
    int signal;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class SignalExitTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalExitTest, DuringTheDialTheProgramEndsAndRestoresTheTerminal) {
    if (!programBuilt()) GTEST_SKIP() << "synclok is not built next to the tests";
    ProgramInPty child;
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitFor("Today is")) << "no main screen";
    child.type("A");
    ASSERT_TRUE(child.waitFor("Dialing U.S. Naval Observatory")) << "no dial";
    ASSERT_EQ(::kill(child.pid(), GetParam().signal), 0);

    const int status = child.finish();
    ASSERT_TRUE(WIFEXITED(status)) << "killed by a signal or hung: " << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + GetParam().signal);
    const std::string& out = child.output();
    const std::size_t leave = out.rfind(kLeaveAlternateScreen);
    ASSERT_NE(leave, std::string::npos) << "the terminal was not given back";
    // After the normal screen is back: the kept last screen, its rows
    // ending with an attribute reset (the terminal turns the line feed
    // into CR LF).
    const std::string after = out.substr(leave);
    EXPECT_NE(after.find("Dialing U.S. Naval Observatory"), std::string::npos);
    EXPECT_NE(after.find("\x1b[0m\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalExitTest,
                         ::testing::Values(SignalCase{"Term", SIGTERM}, SignalCase{"Hup", SIGHUP},
                                           SignalCase{"Int", SIGINT}, SignalCase{"Quit", SIGQUIT}),
                         [](const auto& info) { return std::string(info.param.name); });

// Ctrl-C typed in the manual terminal is a key for the line: the program
// goes on, and back on the main screen the same key ends it with 130 and
// gives the terminal back.
TEST(CtrlCTest, IsAKeyInTheTerminalAndEndsTheProgramOnTheMainScreen) {
    if (!programBuilt()) GTEST_SKIP() << "synclok is not built next to the tests";
    ProgramInPty child;
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitFor("Today is")) << "no main screen";
    child.type("M");
    ASSERT_TRUE(child.waitFor("<Esc> to Close Terminal")) << "no terminal";
    child.type("\x03");
    child.type("\x03");
    // Esc closes the terminal; the start-up sequence leads back to the
    // main screen, which a program ended by the Ctrl-C would never draw.
    const std::size_t closedAt = child.output().size();
    child.type("\x1b");
    ASSERT_TRUE(child.waitFor("Today is", closedAt)) << "the program ended in the terminal";
    child.type("\x03");

    const int status = child.finish();
    ASSERT_TRUE(WIFEXITED(status)) << "killed by a signal or hung: " << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    EXPECT_NE(child.output().rfind(kLeaveAlternateScreen), std::string::npos) << "the terminal was not given back";
}

}  // namespace
}  // namespace synclok
