// The whole program in a real terminal against synclok-sim on a
// pseudo-terminal: tmux runs synclok in a detached 80x25 session, the test
// reads the screen with capture-pane and types keys with send-keys. This is
// the only test that crosses the real tty, the real curses screen and real
// scheduling together, so it checks what a user sees: the report, the
// result line and the exit status.
//
// The binaries are the ones built next to this test binary; without them
// or without tmux the tests skip. Every wait is bounded, and the session,
// its tmux server and the simulator are always ended in teardown.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/sim_world.h"

namespace synclok {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string& kDefaultSettings = testing::kDefaultScriptFile;

// How far the simulator's true time runs ahead of the system clock, so the
// report shows a real correction.
constexpr double kTrueOffsetSeconds = 1.5;

fs::path buildDir() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path();
}

bool onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t pos = 0;
    while (pos <= dirs.size()) {
        const std::size_t colon = std::min(dirs.find(':', pos), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(pos, colon - pos)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        pos = colon + 1;
    }
    return false;
}

std::vector<char*> argvOf(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Runs a command to its end (bounded), returning its standard output.
std::string run(std::vector<std::string> args, int* status = nullptr) {
    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        auto argv = argvOf(args);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    const auto deadline = Clock::now() + 10s;
    char buffer[4096];
    while (Clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int st = 0;
    if (::waitpid(pid, &st, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &st, 0);
    }
    if (status) *status = st;
    return text;
}

// synclok-sim, started with its options; its first line is the device.
class Simulator {
public:
    bool start(const fs::path& binary, std::vector<std::string> options) {
        int out[2];
        if (::pipe(out) != 0) return false;
        std::vector<std::string> args{binary.string()};
        args.insert(args.end(), options.begin(), options.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            auto argv = argvOf(args);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        const auto deadline = Clock::now() + 5s;
        char ch = 0;
        while (Clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            if (::read(out[0], &ch, 1) != 1) break;
            if (ch == '\n') break;
            device_ += ch;
        }
        ::close(out[0]);
        return ch == '\n' && !device_.empty();
    }

    ~Simulator() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int st = 0;
        for (int i = 0; i < 40; ++i) {
            if (::waitpid(pid_, &st, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(50ms);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &st, 0);
    }

    const std::string& device() const { return device_; }

private:
    pid_t pid_ = -1;
    std::string device_;
};

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char ch : text) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return out + "'";
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path dir = buildDir();
        synclok_ = dir / "synclok";
        sim_ = dir / "synclok-sim";
        if (!fs::exists(synclok_) || !fs::exists(sim_)) GTEST_SKIP() << "synclok or synclok-sim not built in " << dir;
        if (!onPath("tmux")) GTEST_SKIP() << "tmux not installed";

        static std::atomic<int> serial{0};
        const std::string unique = std::to_string(::getpid()) + "-" + std::to_string(serial++);
        socket_ = "synclok-e2e-" + unique;
        session_ = "e2e" + unique;
        char scratch[] = "/tmp/synclok-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(scratch), nullptr);
        scratch_ = scratch;
        std::ofstream(scratch_ / "KS360.DAT", std::ios::binary) << kDefaultSettings;
    }

    void TearDown() override {
        if (!socket_.empty()) run({"tmux", "-L", socket_, "kill-server"});
        sim.reset();
        if (!scratch_.empty()) {
            std::error_code ec;
            fs::remove_all(scratch_, ec);
        }
    }

    void startSimulator(std::vector<std::string> options) {
        options.push_back("--true-offset=" + std::to_string(kTrueOffsetSeconds));
        sim = std::make_unique<Simulator>();
        ASSERT_TRUE(sim->start(sim_, options)) << "synclok-sim printed no device";
    }

    // Starts synclok in the session; its exit status is printed after it.
    void startProgram(const std::string& letters) {
        startInSession(quoted(synclok_.string()) + " --com1=" + quoted(sim->device()) +
                       " --carrier=text --clock=virtual " + letters);
    }

    // Runs a shell command in the scratch directory in the session; its
    // exit status is printed after it.
    void startInSession(const std::string& shellCommand) {
        const std::string command =
            "cd " + quoted(scratch_.string()) + " && " + shellCommand + "; echo EXIT=$?; sleep 30";
        int status = 0;
        run({"tmux", "-f", "/dev/null", "-L", socket_, "new-session", "-d", "-s", session_, "-x", "80", "-y", "25",
             command},
            &status);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "tmux new-session failed";
    }

    // The visible screen, or with history also what scrolled off it.
    std::string screen(bool history = false) {
        std::vector<std::string> args{"tmux", "-L", socket_, "capture-pane", "-p", "-t", session_};
        if (history) {
            args.push_back("-S");
            args.push_back("-200");
        }
        return run(args);
    }

    // Waits until every text is on the screen; returns the screen then.
    std::string waitFor(const std::vector<std::string>& texts, std::chrono::seconds limit, bool history = false) {
        const auto deadline = Clock::now() + limit;
        std::string shown;
        while (Clock::now() < deadline) {
            shown = screen(history);
            bool all = true;
            for (const auto& t : texts) all = all && shown.find(t) != std::string::npos;
            if (all) return shown;
            std::this_thread::sleep_for(250ms);
        }
        ADD_FAILURE() << "timed out waiting for the screen; it shows:\n" << shown;
        return shown;
    }

    void press(const std::string& key) { run({"tmux", "-L", socket_, "send-keys", "-t", session_, key}); }

    // A file of the scratch directory, as it is now.
    std::string scratchFile(const std::string& name) const {
        std::ifstream in(scratch_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::unique_ptr<Simulator> sim;
    fs::path synclok_, sim_, scratch_;

private:
    std::string socket_, session_;
};

const char* const kReportLines[] = {
    "Computer time was:", "Adjusted USNO time is:", "Computer Time set to:",
    "Days & Dates Adjusted to Local Time", "Computer date set to:",
};

// The correction of the result line "clock set to ..., correction +1.4983 s".
double correctionOf(const std::string& shown) {
    const std::string key = "correction ";
    const std::size_t at = shown.find(key);
    return at == std::string::npos ? -1e9 : std::strtod(shown.c_str() + at + key.size(), nullptr);
}

TEST_F(EndToEnd, AutomaticTimeSetReportsSetsTheClockAndExitsZero) {
    startSimulator({"--calls=1"});
    startProgram("A");
    const std::string shown = waitFor({"EXIT="}, 60s, true);
    for (const char* line : kReportLines) EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
    EXPECT_NE(shown.find("EXIT=0"), std::string::npos) << shown;
    EXPECT_NE(shown.find("clock set to "), std::string::npos) << shown;
    // The clock started on the system time and true time is 1.5 s ahead;
    // the set is timed from the mark's read, so only the scheduling of a
    // busy machine stands between the correction and that offset.
    const double correction = correctionOf(shown);
    EXPECT_GT(correction, kTrueOffsetSeconds - 0.2) << shown;
    EXPECT_LT(correction, kTrueOffsetSeconds + 0.05) << shown;
}

TEST_F(EndToEnd, KeyAFromTheMainScreenSetsTheClockAndReturnsToIt) {
    startSimulator({});
    startProgram("");
    waitFor({"24 Hour Format"}, 20s);
    press("A");
    const std::string report = waitFor({"Disconnected", "Press any key to continue.."}, 60s);
    EXPECT_NE(report.find("Computer Time set to:"), std::string::npos) << report;
    press("Space");
    const auto deadline = Clock::now() + 20s;
    std::string shown;
    while (Clock::now() < deadline) {
        shown = screen();
        if (shown.find("24 Hour Format") != std::string::npos && shown.find("Press any key") == std::string::npos) break;
        std::this_thread::sleep_for(250ms);
    }
    ASSERT_NE(shown.find("24 Hour Format"), std::string::npos) << shown;
    press("Escape");
    shown = waitFor({"EXIT="}, 15s);
    EXPECT_NE(shown.find("EXIT=0"), std::string::npos) << shown;
}

// Standard output may go to a file or a pipe: the screen is still drawn
// on the terminal, and the result line goes to the file.
TEST_F(EndToEnd, ScreenOnTheTerminalWhileStandardOutputGoesToAFile) {
    startInSession(quoted(synclok_.string()) + " --simulate --sim-offset=-2.3 A > out.txt 2> err.txt");
    const std::string shown = waitFor({"EXIT="}, 60s, true);
    for (const char* line : kReportLines) EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
    EXPECT_NE(shown.find("EXIT=0"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("clock set to "), std::string::npos) << "the result line is the file's, not the screen's";
    const std::string out = scratchFile("out.txt");
    EXPECT_EQ(out.rfind("clock set to ", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(scratchFile("err.txt"), "");
}

// --clock-log: a line for each set of the (virtual) clock, its correction
// the one the result line states.
TEST_F(EndToEnd, TheClockLogHasALineForEachSetOfTheClock) {
    std::ofstream(scratch_ / "sets.log") << "earlier run\n";
    startInSession(quoted(synclok_.string()) + " --simulate --sim-offset=-2.3 --clock-log=sets.log A > out.txt");
    const std::string shown = waitFor({"EXIT="}, 60s, true);
    EXPECT_NE(shown.find("EXIT=0"), std::string::npos) << shown;
    std::istringstream log(scratchFile("sets.log"));
    std::string line;
    std::getline(log, line);
    EXPECT_EQ(line, "earlier run") << "the log is appended to";
    std::vector<std::vector<long long>> sets;
    while (std::getline(log, line)) {
        std::istringstream fields(line);
        std::vector<long long> numbers;
        for (long long n; fields >> n;) numbers.push_back(n);
        EXPECT_EQ(numbers.size(), 4u) << line;
        sets.push_back(numbers);
    }
    // The time, then the date.
    ASSERT_EQ(sets.size(), 2u) << scratchFile("sets.log");
    const double correction = static_cast<double>(sets[0][0] - sets[0][2]) / 1e6;
    EXPECT_NEAR(correction, correctionOf(scratchFile("out.txt")), 0.0002) << scratchFile("out.txt");
    EXPECT_NEAR(correction, 2.3, 0.1);
}

// Without any terminal there is nothing to draw on: a clear refusal.
TEST_F(EndToEnd, NoTerminalAtAllIsRefused) {
    if (!onPath("setsid")) GTEST_SKIP() << "setsid not installed";
    int status = 0;
    // setsid leaves no controlling terminal; no standard stream is one.
    const std::string said = run({"setsid", "-w", "sh", "-c",
                                  "cd " + quoted(scratch_.string()) + " && " + quoted(synclok_.string()) +
                                      " --simulate </dev/null 2>&1; echo EXIT=$?"},
                                 &status);
    EXPECT_EQ(said.rfind("synclok: no terminal to draw the screen on", 0), 0u) << said;
    EXPECT_NE(said.find("\nEXIT=1\n"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
}

}  // namespace
}  // namespace synclok
