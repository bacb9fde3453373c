// SIGTERM and SIGHUP in the middle of a call, on the real program: it runs
// with --simulate in a pseudo-terminal, the test types A on the main screen
// and sends the signal while the call is being dialled. The program must
// end with 128 + the signal and give the terminal back: leave the alternate
// screen, then write the kept last screen.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "settings/script_file.h"
#include "settings/settings.h"

namespace synclok {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(30);
// What curses writes when it gives the normal screen back.
constexpr std::string_view kLeaveAlternateScreen = "\x1b[?1049l";

// The program under test sits next to the test binary.
fs::path programPath() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path() / "synclok";
}

// The real program on the slave side of a pseudo-terminal, in a scratch
// directory holding a default KS360.DAT.
class ProgramInPty {
public:
    explicit ProgramInPty(const fs::path& program) {
        char scratch[] = "/tmp/synclok-signal-XXXXXX";
        if (::mkdtemp(scratch) == nullptr) return;
        dir_ = scratch;
        std::ofstream(dir_ / std::string(kScriptFileName), std::ios::binary) << formatScriptFile(Settings{});
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            if (::chdir(dir_.c_str()) != 0) _exit(97);
            setenv("TERM", "xterm-256color", 1);
            setenv("LC_ALL", "C.UTF-8", 1);
            execl(program.c_str(), "synclok", "--simulate", static_cast<char*>(nullptr));
            _exit(98);
        }
    }
    ~ProgramInPty() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    bool started() const { return pid_ > 0 && master_ >= 0; }
    pid_t pid() const { return pid_; }
    const std::string& output() const { return output_; }

    // Reads until the output holds text from position from on; false on
    // timeout or end.
    bool waitFor(std::string_view text, std::size_t from = 0) {
        const auto deadline = Clock::now() + kPatience;
        while (output_.find(text, from) == std::string::npos)
            if (!readSome(deadline)) return false;
        return true;
    }
    void type(std::string_view bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

    // Reads to the end of the output and reaps the child: its wait status.
    int finish() {
        const auto deadline = Clock::now() + kPatience;
        while (readSome(deadline)) {
        }
        int status = 0;
        while (Clock::now() < deadline) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return status;
            }
            ::poll(nullptr, 0, 10);
        }
        return -1;
    }

private:
    bool readSome(Clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd fd{master_, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left)) <= 0) return false;
        char buffer[4096];
        const ssize_t got = ::read(master_, buffer, sizeof buffer);
        if (got <= 0) return false;
        output_.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    fs::path dir_;
    pid_t pid_ = -1;
    int master_ = -1;
    bool reaped_ = false;
    std::string output_;
};

struct SignalCase {
    const char* name;
    int signal;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class SignalExitTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalExitTest, DuringTheDialTheProgramEndsAndRestoresTheTerminal) {
    const fs::path program = programPath();
    if (!fs::exists(program)) GTEST_SKIP() << "synclok is not built next to the tests";
    ProgramInPty child(program);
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
                         ::testing::Values(SignalCase{"Term", SIGTERM}, SignalCase{"Hup", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// Ctrl-C typed in the manual terminal is a key for the line: the program
// goes on, and back on the main screen the same key ends it with 130 and
// gives the terminal back.
TEST(CtrlCTest, IsAKeyInTheTerminalAndEndsTheProgramOnTheMainScreen) {
    const fs::path program = programPath();
    if (!fs::exists(program)) GTEST_SKIP() << "synclok is not built next to the tests";
    ProgramInPty child(program);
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
