// What every benchmark shares around its measurements: a stated time it
// never runs past, a scratch directory that goes away however the run
// ends, the RESULT lines run_all.sh gathers, and an exit status that says
// whether every target was met.
//
// - Stated time: each benchmark names the longest it may take (its budget).
//   `BENCH --budget` prints it and exits, so run_all.sh can give it exactly
//   that long, and refuse to start one that would not fit its limit. An
//   alarm at the budget stops a run that overstays it, the same way a
//   signal does.
// - Clean-up: everything a benchmark creates under the temporary directory
//   lands in one scratch root of its own (TMPDIR points there). On SIGINT,
//   SIGTERM, SIGHUP or the alarm, a thread of its own (not a signal
//   handler, so it may allocate and list directories) kills the
//   benchmark's children, removes the root and exits; a normal exit removes
//   it too.
// - Exit status: 0 when every target was met, 1 when one was missed (the
//   RESULT lines say which), 2 when a measurement could not be made.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace synclok::bench {

namespace detail {

struct HarnessState {
    std::filesystem::path root;
    pid_t owner = 0;
    sigset_t userMask{};
    int budgetSeconds = 0;
    bool targetMissed = false;
    bool unmeasured = false;
    std::atomic<bool> stopping{false};
};

inline HarnessState& state() {
    static HarnessState s;
    return s;
}

// The signals that stop a run; blocked everywhere but in the thread that
// waits for them.
inline sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGALRM}) sigaddset(&set, sig);
    return set;
}

// A forked child gets the signal mask it would have had without us, so
// the programs it runs can be stopped as usual.
inline void restoreMaskInChild() { pthread_sigmask(SIG_SETMASK, &state().userMask, nullptr); }

// Once the run is being stopped, a thread about to start a child waits
// for the end instead, so no child appears after the last one was killed.
inline void holdForkWhileStopping() {
    while (state().stopping.load()) pause();
}

// This process's children, from /proc.
inline std::vector<pid_t> children() {
    std::vector<pid_t> found;
    const pid_t self = getpid();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The command name may hold blanks and brackets; the fields after it are plain.
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 1));
        std::string stateField;
        long parent = 0;
        if (fields >> stateField >> parent && parent == self) found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

inline void removeRoot() {
    HarnessState& s = state();
    if (s.root.empty() || getpid() != s.owner) return;
    std::error_code ec;
    std::filesystem::remove_all(s.root, ec);
}

// Waits for a stop signal; then the children go first (so nothing writes
// into the scratch root while it is removed), then the root.
inline void stopWatcher(std::string name) {
    const sigset_t set = stopSignals();
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    if (sig == SIGALRM)
        std::fprintf(stderr, "\n%s: ran past its stated time of %d s; stopped\n", name.c_str(), state().budgetSeconds);
    else std::fprintf(stderr, "\n%s: stopped by signal %d\n", name.c_str(), sig);
    state().stopping = true;
    for (const pid_t child : children()) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    removeRoot();
    std::fflush(nullptr);
    _exit(sig == SIGALRM ? 124 : 128 + sig);
}

}  // namespace detail

// Sets the run up: answers `--budget` (prints the stated time in seconds
// and exits), makes the scratch root, starts the stop watcher and arms the
// alarm. Call first thing in main, before any thread or child exists.
inline void startRun(int argc, char** argv, const char* name, int budgetSeconds) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--budget") {
            std::printf("%d\n", budgetSeconds);
            std::exit(0);
        }
    }
    detail::HarnessState& s = detail::state();
    s.owner = getpid();
    s.budgetSeconds = budgetSeconds;
    std::string pattern = (std::filesystem::temp_directory_path() / "synclok-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "%s: mkdtemp: %s\n", name, std::strerror(errno));
        std::exit(2);
    }
    s.root = pattern;
    // Every scratch directory made from here on is inside the root.
    setenv("TMPDIR", s.root.c_str(), 1);
    std::atexit(detail::removeRoot);

    const sigset_t set = detail::stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, &s.userMask);
    // An ignored signal never reaches sigwait (a shell starts background
    // jobs with SIGINT ignored), so each gets its default action back; being
    // blocked, none of them can act on its own.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGALRM}) std::signal(sig, SIG_DFL);
    pthread_atfork(detail::holdForkWhileStopping, nullptr, detail::restoreMaskInChild);
    std::thread(detail::stopWatcher, std::string(name)).detach();
    alarm(static_cast<unsigned>(budgetSeconds));
}

// The scratch root of this run.
inline const std::filesystem::path& scratchRoot() { return detail::state().root; }

// The machine's load over the last minute (/proc/loadavg), printed beside
// every figure: a machine that is also building makes CPU and latency
// figures noisy, and a miss shows whether that was so.
inline std::string machineLoad() {
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    double load = NAN;
    if (f) {
        if (std::fscanf(f, "%lf", &load) != 1) load = NAN;
        std::fclose(f);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", load);
    return text;
}

// A measurement that could not be made; the run ends with status 2.
inline void unmeasured(const std::string& why) {
    detail::state().unmeasured = true;
    std::printf("RESULT|%s|-|-|-|FAIL|%s\n", why.c_str(), machineLoad().c_str());
    std::fflush(stdout);
}

// The same for a Google Benchmark case, which also shows it as skipped.
template <class State>
void unmeasured(State& state, const std::string& why) {
    unmeasured(why);
    state.SkipWithError(why.c_str());
}

// The exit status the run has earned: 2 when a measurement could not be
// made, 1 when a target was missed, else 0.
inline int runStatus() {
    const detail::HarnessState& s = detail::state();
    return s.unmeasured ? 2 : s.targetMissed ? 1 : 0;
}

// A figure and its verdict, printed as a RESULT line that run_all.sh
// gathers into its table, with the machine's load; a miss sets the exit
// status.
inline bool verdict(const std::string& figure, const std::string& measured, const char* unit, const std::string& target,
                    bool pass) {
    if (!pass) detail::state().targetMissed = true;
    std::printf("RESULT|%s|%s|%s|%s|%s|%s\n", figure.c_str(), measured.c_str(), unit, target.c_str(), pass ? "PASS" : "FAIL",
                machineLoad().c_str());
    std::fflush(stdout);
    return pass;
}

// One figure against its upper limit.
inline bool report(const std::string& figure, double value, const char* unit, double limit) {
    char measured[32], target[32];
    std::snprintf(measured, sizeof measured, "%.3f", value);
    std::snprintf(target, sizeof target, "<= %g", limit);
    return verdict(figure, measured, unit, target, std::isfinite(value) && value >= 0 && value <= limit);
}

// A figure without a target, for the table.
inline void inform(const std::string& figure, double value, const char* unit) {
    std::printf("RESULT|%s|%.3f|%s|-|INFO|%s\n", figure.c_str(), value, unit, machineLoad().c_str());
    std::fflush(stdout);
}

}  // namespace synclok::bench

// The main() of a benchmark made of Google Benchmark cases.
#define SYNCLOK_BENCH_MAIN(name, budgetSeconds)                                   \
    int main(int argc, char** argv) {                                             \
        synclok::bench::startRun(argc, argv, name, budgetSeconds);                \
        benchmark::Initialize(&argc, argv);                                       \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;         \
        benchmark::RunSpecifiedBenchmarks();                                      \
        benchmark::Shutdown();                                                    \
        return synclok::bench::runStatus();                                       \
    }
