// The real line benchmark: whole automatic time sets of the real program
// through a pseudo-terminal against synclok-sim, measuring how late the
// clock is set after the on-time carriage return leaves the simulator, how
// far the set clock is from the simulator's true time, and what a call
// costs in CPU, beside a bare 10 ms poll loop that runs through the whole
// benchmark for reference.
//
// Each call is one run of `synclok --com1=PTY --carrier=text --clock=virtual
// --clock-log=FILE A` in a pty of its own (so curses has a terminal), one
// after another against one `synclok-sim --calls=N --log=FILE`. The
// simulator logs the moment it wrote each on-time CR; the program logs each
// set of its virtual clock (--clock-log). Both log CLOCK_MONOTONIC, which
// gives the latency.
//
// A call is mostly fixed waits (the modem's set-up, the ring, the service's
// start), so its CPU is given in seconds per call, which those waits barely
// move, and its share of a core against the poll loop's, which shows what
// the waiting costs.
//
// With SYNCLOK_BENCH_SERVICE=nist the calls go to the simulator's NIST
// service over a line of SYNCLOK_BENCH_LINE_DELAY_MS (default 40) plus or
// minus SYNCLOK_BENCH_JITTER_MS (default 2), and the figure is the clock's
// error against true time: once the service has measured the line from the
// echoed marks, or with SYNCLOK_BENCH_NIST_CALIBRATION=0 never, when the
// default 45 ms advance leaves an error of the line delay's difference.
//
// Environment: SYNCLOK_BENCH_CALLS (default 50) calls of the program;
// SYNCLOK_BENCH_RING_DELAY (default 8) and SYNCLOK_BENCH_START_DELAY
// (default 3), the simulator's seconds from dial to CONNECT and from
// CONNECT to the service's first words. The stated time follows from them
// (--budget prints it): a call is allowed twice its expected length, and
// no call is started that could not end within the stated time. synclok is
// $SYNCLOK_BIN or the one next to this benchmark; synclok-sim is the one
// next to synclok.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness.h"
#include "poll_loop.h"
#include "pty_child.h"
#include "settings/script_file.h"
#include "settings/settings.h"
#include "stats.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kDefaultSettings = synclok::formatScriptFile(synclok::Settings{});
constexpr double kTrueOffsetSeconds = 2.5;
// The set is timed to the true time from the mark's stamp, its character
// time and the service's lag: no lag is left but the machine's own.
constexpr double kExpectedLagMs = 0;

// The targets.
constexpr double kLatencyMedianLimitMs = 0.1;
constexpr double kLatencyTailLimitMs = 0.5;
constexpr double kLagOffLimitMs = 2;
constexpr double kCpuPerCallLimitMs = 42;

// A call's own seconds beside the simulator's ring and start delays: the
// modem's set-up, the time lines read, the date set and the hang-up. A NIST
// call reads a few more lines until the service has measured the line, or
// waits 10 s for that when it never does.
constexpr double kCallOwnSeconds = 9;
constexpr double kNistCallOwnSeconds = 14;
constexpr double kUncalibratedCallOwnSeconds = 21;
// The NIST target: the clock's error after calibration, p99 of its size.
constexpr double kNistErrorTailLimitMs = 1.5;
// The simulator's start, the summary and the simulator's end.
constexpr double kRunOverheadSeconds = 30;

double envNumber(const char* name, double fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtod(v, nullptr) : fallback;
}

bool envIs(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v && std::string(v) == value;
}

// What the environment asks for, and the times that follow from it.
struct Plan {
    int calls = std::max(1, static_cast<int>(envNumber("SYNCLOK_BENCH_CALLS", 50)));
    double ringDelay = std::max(0.0, envNumber("SYNCLOK_BENCH_RING_DELAY", 8));
    double startDelay = std::max(0.0, envNumber("SYNCLOK_BENCH_START_DELAY", 3));
    bool nist = envIs("SYNCLOK_BENCH_SERVICE", "nist");
    double lineDelayMs = nist ? std::max(0.0, envNumber("SYNCLOK_BENCH_LINE_DELAY_MS", 40)) : 0;
    double jitterMs = nist ? std::max(0.0, envNumber("SYNCLOK_BENCH_JITTER_MS", 2)) : 0;
    bool calibration = !nist || !envIs("SYNCLOK_BENCH_NIST_CALIBRATION", "0");
    double ownSeconds() const {
        if (!nist) return kCallOwnSeconds;
        return calibration ? kNistCallOwnSeconds : kUncalibratedCallOwnSeconds;
    }
    double expectedCallSeconds() const { return ringDelay + startDelay + ownSeconds(); }
    // The clock's error an uncalibrated NIST set leaves: the mark was sent
    // 45 ms early for a line of that delay.
    double expectedErrorMs() const { return nist && !calibration ? 45 - lineDelayMs : 0; }
    // A call that takes longer is stopped.
    double callLimitSeconds() const { return 2 * expectedCallSeconds(); }
    // The stated time: every call may run half again its expected length.
    int budgetSeconds() const {
        return static_cast<int>(std::ceil(kRunOverheadSeconds + calls * 1.5 * expectedCallSeconds()));
    }
};

// One on-time CR as the simulator wrote it.
struct Mark {
    long long second, dueMicros, realtimeNs, monotonicNs;
};

// One line of the program's clock-set log.
struct Set {
    long long utcMicros, realMicros, beforeMicros, monotonicNs;
};

struct Call {
    bool clockSet = false;
    int exitStatus = -1;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    bool measured = false;
    double latencyMs = 0;  // CR written -> clock set
    double lagMs = 0;      // true time minus the set clock, at the set
    double markLateMs = 0; // CR written minus CR due
    bool setLogged = false;
    double errorMs = 0;    // the set clock minus true time, at the set
    std::string tail;      // the end of its terminal output, for failures
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// Runs one automatic time set in its own pty; stopped after limit.
Call runCall(const fs::path& synclok, const std::string& device, const fs::path& dir, const fs::path& clockLog,
             Clock::duration limit, bool nist) {
    Call call;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    const auto start = Clock::now();
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        std::perror("forkpty");
        return call;
    }
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) _exit(126);
        if (!std::getenv("TERM")) setenv("TERM", "xterm", 1);
        const std::string com1 = "--com1=" + device, log = "--clock-log=" + clockLog.string();
        if (nist)
            execl(synclok.c_str(), synclok.c_str(), com1.c_str(), "--carrier=text", "--clock=virtual", log.c_str(),
                  "--service=nist", "A", static_cast<char*>(nullptr));
        else
            execl(synclok.c_str(), synclok.c_str(), com1.c_str(), "--carrier=text", "--clock=virtual", log.c_str(),
                  "A", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string output;
    int status = 0;
    rusage usage{};
    bool ended = false;
    char buffer[8192];
    while (!ended) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) {
                output.append(buffer, static_cast<std::size_t>(n));
                if (output.size() > 65536) output.erase(0, output.size() - 32768);
            }
        }
        if (wait4(pid, &status, WNOHANG, &usage) == pid) ended = true;
        else if (Clock::now() - start > limit) {
            ::kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            ended = true;
        }
    }
    call.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    // What the program printed last may still sit in the pty.
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) break;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(master);
    call.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    call.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    call.clockSet = call.exitStatus == 0 && output.find("clock set to ") != std::string::npos;
    call.tail = output.size() > 600 ? output.substr(output.size() - 600) : output;
    return call;
}

std::vector<Mark> readMarks(const fs::path& path) {
    std::vector<Mark> marks;
    std::ifstream in(path);
    Mark m{};
    while (in >> m.second >> m.dueMicros >> m.realtimeNs >> m.monotonicNs) marks.push_back(m);
    return marks;
}

std::vector<Set> readSets(const fs::path& path) {
    std::vector<Set> sets;
    std::ifstream in(path);
    Set s{};
    while (in >> s.utcMicros >> s.realMicros >> s.beforeMicros >> s.monotonicNs) sets.push_back(s);
    return sets;
}

std::string cpuModel() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown CPU";
}

struct Summary {
    std::vector<double> latency, lag, markLate, cpuSeconds, cpuPercent;
    int set = 0, measured = 0;
};

Summary summarise(const std::vector<Call>& calls) {
    Summary s;
    for (const Call& c : calls) {
        s.set += c.clockSet;
        s.cpuSeconds.push_back(c.cpuSeconds);
        if (c.wallSeconds > 0) s.cpuPercent.push_back(100.0 * c.cpuSeconds / c.wallSeconds);
        if (!c.measured) continue;
        ++s.measured;
        s.latency.push_back(c.latencyMs);
        s.lag.push_back(c.lagMs);
        s.markLate.push_back(c.markLateMs);
    }
    return s;
}

double worstOff(const std::vector<double>& lags, double expected) {
    double w = 0;
    for (double x : lags) w = std::max(w, std::fabs(x - expected));
    return lags.empty() ? NAN : w;
}

// Reads what the call left in the logs: the first set is the time set (the
// date set follows it), against the on-time CR of the second it set. Found
// by its second, not as the last CR logged before the set: the simulator
// stamps a byte after its write returns, so a set made at once can carry
// the earlier stamp (the latency then shows as a few microseconds below 0).
void measure(Call& call, const std::vector<Mark>& marks, const std::vector<Set>& sets) {
    if (sets.empty()) return;
    const Set& set = sets.front();
    // The virtual clock runs on the system clock, which is the world time of --clock=virtual.
    call.setLogged = true;
    call.errorMs = (static_cast<double>(set.utcMicros) - static_cast<double>(set.realMicros) - kTrueOffsetSeconds * 1e6) / 1e3;
    if (marks.empty()) return;
    const long long setSecond =
        set.utcMicros >= 0 ? set.utcMicros / 1'000'000 : -((-set.utcMicros + 999'999) / 1'000'000);
    const Mark* mark = nullptr;
    // The latest, should the simulator's log hold the second twice.
    for (const Mark& m : marks)
        if (m.second == setSecond) mark = &m;
    if (!mark) return;
    call.measured = true;
    call.latencyMs = static_cast<double>(set.monotonicNs - mark->monotonicNs) / 1e6;
    // The virtual clock runs on the system clock, which is the world time of --clock=virtual.
    const double trueMicros = static_cast<double>(set.realMicros) + kTrueOffsetSeconds * 1e6;
    call.lagMs = (trueMicros - static_cast<double>(set.utcMicros)) / 1e3;
    call.markLateMs =
        (static_cast<double>(mark->realtimeNs) / 1e3 + kTrueOffsetSeconds * 1e6 - static_cast<double>(mark->dueMicros)) /
        1e3;
}

// The NIST calls' figures: the clock's error against true time, and what a
// call takes.
int nistSummary(const Plan& plan, const std::vector<Call>& calls, double pollPercent) {
    namespace bench = synclok::bench;
    std::vector<double> error, size, wall, cpu;
    int set = 0;
    for (const Call& c : calls) {
        set += c.clockSet;
        wall.push_back(c.wallSeconds);
        cpu.push_back(c.cpuSeconds);
        if (!c.clockSet || !c.setLogged) continue;
        error.push_back(c.errorMs);
        size.push_back(std::fabs(c.errorMs));
    }
    const bench::Tail sizeTail = bench::tail(size);
    std::printf("\nSYNCLOK real line, NIST: %d calls over a %.1f ms +- %.1f ms line, %s\n", plan.calls, plan.lineDelayMs,
                plan.jitterMs, plan.calibration ? "delay measured from the echoes" : "no calibration");
    auto row = [](const std::string& figure, double v, const std::string& target = "") {
        char text[32];
        std::snprintf(text, sizeof text, "%.4f", v);
        std::printf("%-48s %12s %10s\n", figure.c_str(), std::isnan(v) ? "-" : text, target.c_str());
    };
    char expected[32];
    std::snprintf(expected, sizeof expected, "%+.1f", plan.expectedErrorMs());
    std::printf("%-48s %12s %10s\n", "", "measured", plan.calibration ? "target" : "expected");
    std::printf("%-48s %12s %10s\n", "calls that set the clock",
                (std::to_string(set) + "/" + std::to_string(plan.calls)).c_str(), "all");
    row("clock minus true time at the set, median ms", bench::median(error), expected);
    row("clock minus true time, least ms", bench::percentile(error, 0));
    row("clock minus true time, most ms", bench::worst(error));
    char limit[32];
    std::snprintf(limit, sizeof limit, "<= %g", kNistErrorTailLimitMs);
    row("|clock minus true time|, " + sizeTail.name + " ms", sizeTail.value, plan.calibration ? limit : "");
    row("call length, median s", bench::median(wall));
    row("call length, worst s", bench::worst(wall));
    row("CPU per call, mean ms", 1e3 * bench::mean(cpu));
    row("bare 10 ms poll loop alongside, % of a core", pollPercent);

    bench::verdict("real line NIST: calls that set the clock", std::to_string(set) + "/" + std::to_string(plan.calls),
                   "calls", "all", set == plan.calls);
    if (plan.calibration)
        bench::report("real line NIST: clock error size after calibration, " + sizeTail.name, sizeTail.value, "ms",
                      kNistErrorTailLimitMs);
    else
        bench::inform("real line NIST: clock error uncalibrated, median", bench::median(error), "ms");
    bench::inform("real line NIST: call length, median", bench::median(wall), "s");
    return bench::runStatus();
}

}  // namespace

int main(int argc, char** argv) {
    const Plan plan;
    synclok::bench::startRun(argc, argv, "real_line", plan.budgetSeconds());
    const auto runEnd = Clock::now() + std::chrono::seconds(plan.budgetSeconds());
    namespace bench = synclok::bench;

    const fs::path synclok = bench::synclokBinary();
    const fs::path here = synclok.parent_path(), simulator = here / "synclok-sim";
    if (!fs::exists(synclok) || !fs::exists(simulator)) {
        std::fprintf(stderr, "real_line: build synclok and synclok-sim first (looked in %s)\n", here.c_str());
        return 2;
    }
    const fs::path scratch = bench::scratchRoot();
    std::ofstream(scratch / "KS360.DAT", std::ios::binary) << kDefaultSettings;
    const fs::path simLog = scratch / "sim.log";

    // The simulator, its device on the first line of its output.
    int out[2];
    if (::pipe(out) != 0) return 2;
    const pid_t sim = ::fork();
    if (sim == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        std::vector<std::string> args{simulator.string(),
                                      "--calls=" + std::to_string(plan.calls),
                                      "--log=" + simLog.string(),
                                      "--true-offset=" + std::to_string(kTrueOffsetSeconds),
                                      "--ring-delay=" + std::to_string(plan.ringDelay),
                                      "--service-start-delay=" + std::to_string(plan.startDelay)};
        if (plan.nist) {
            args.push_back("--line-delay-ms=" + std::to_string(plan.lineDelayMs));
            args.push_back("--jitter-ms=" + std::to_string(plan.jitterMs));
            if (!plan.calibration) args.push_back("--nist-no-calibration");
        }
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    ::close(out[1]);
    std::string device;
    char ch = 0;
    while (::read(out[0], &ch, 1) == 1 && ch != '\n') device += ch;
    ::close(out[0]);
    if (device.empty()) {
        std::fprintf(stderr, "real_line: synclok-sim gave no device\n");
        return 2;
    }

    const bench::PollLoop pollLoop;
    const bench::PollLoopWindow pollWindow(pollLoop);
    std::fprintf(stderr, "real_line: %d calls through %s, ring %.1f s, start %.1f s; stated time %d s\n", plan.calls,
                 device.c_str(), plan.ringDelay, plan.startDelay, plan.budgetSeconds());
    const auto callLimit = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(plan.callLimitSeconds()));
    // What the summary and the simulator's end need after the last call.
    const auto reserve = 15s;
    std::vector<Call> calls;
    for (int i = 0; i < plan.calls; ++i) {
        // A call that could not end in the stated time is not started.
        const auto left = runEnd - reserve - Clock::now();
        if (left < callLimit) {
            std::fprintf(stderr, "real_line: no time left for call %d of %d within the stated %d s\n", i + 1,
                         plan.calls, plan.budgetSeconds());
            break;
        }
        const fs::path clockLog = scratch / ("clock-" + std::to_string(i) + ".log");
        Call call = runCall(synclok, device, scratch, clockLog, callLimit, plan.nist);
        measure(call, readMarks(simLog), readSets(clockLog));
        std::fprintf(stderr, "  call %2d exit %d  %5.1f s  cpu %.1f ms", i + 1, call.exitStatus, call.wallSeconds,
                     1e3 * call.cpuSeconds);
        if (call.measured) std::fprintf(stderr, "  latency %.3f ms  lag %.3f ms", call.latencyMs, call.lagMs);
        else std::fprintf(stderr, "  (not measured)\n%s", call.tail.c_str());
        std::fprintf(stderr, "\n");
        calls.push_back(std::move(call));
    }
    const double pollPercent = pollWindow.percent();

    int simStatus = 0;
    for (int i = 0; i < 40 && ::waitpid(sim, &simStatus, WNOHANG) == 0; ++i) std::this_thread::sleep_for(50ms);
    if (::waitpid(sim, &simStatus, WNOHANG) == 0) {
        ::kill(sim, SIGTERM);
        ::waitpid(sim, &simStatus, 0);
    }

    if (plan.nist) return nistSummary(plan, calls, pollPercent);
    const Summary sum = summarise(calls);
    const bench::Tail latencyTail = bench::tail(sum.latency);
    const double cpuPercent = bench::mean(sum.cpuPercent);
    utsname un{};
    ::uname(&un);
    std::printf("\nSYNCLOK real line: %d calls through a pseudo-terminal against synclok-sim\n", plan.calls);
    std::printf("machine: %ld CPUs online, %s, %s %s\n", sysconf(_SC_NPROCESSORS_ONLN), cpuModel().c_str(), un.sysname,
                un.release);
    auto row = [](const std::string& figure, double v, const std::string& target = "") {
        char text[32];
        std::snprintf(text, sizeof text, "%.4f", v);
        std::printf("%-48s %12s %10s\n", figure.c_str(), std::isnan(v) ? "-" : text, target.c_str());
    };
    char limit[32];
    std::printf("%-48s %12s %10s\n", "", "measured", "target");
    std::printf("%-48s %12s %10s\n", "calls that set the clock",
                (std::to_string(sum.set) + "/" + std::to_string(plan.calls)).c_str(), "all");
    std::printf("%-48s %12d\n", "calls measured", sum.measured);
    std::snprintf(limit, sizeof limit, "<= %g", kLatencyMedianLimitMs);
    row("latency CR written -> set, median ms", bench::median(sum.latency), limit);
    std::snprintf(limit, sizeof limit, "<= %g", kLatencyTailLimitMs);
    row("latency CR written -> set, " + latencyTail.name + " ms", latencyTail.value, limit);
    std::snprintf(limit, sizeof limit, "%.3f", kExpectedLagMs);
    row("clock lag behind true time, median ms", bench::median(sum.lag), limit);
    row("clock lag, worst ms", bench::worst(sum.lag));
    std::snprintf(limit, sizeof limit, "<= %g", kLagOffLimitMs);
    row("|lag - expected lag|, worst ms", worstOff(sum.lag, kExpectedLagMs), limit);
    row("simulator's CR write after due, median ms", bench::median(sum.markLate));
    row("simulator's CR write after due, worst ms", bench::worst(sum.markLate));
    std::snprintf(limit, sizeof limit, "<= %g", kCpuPerCallLimitMs);
    row("CPU per call, mean ms", 1e3 * bench::mean(sum.cpuSeconds), limit);
    row("CPU per call, worst ms", 1e3 * bench::worst(sum.cpuSeconds));
    row("CPU over a call's wall time, mean % of a core", cpuPercent);
    row("bare 10 ms poll loop alongside, % of a core", pollPercent);
    if (pollPercent > 0) row("CPU over a call / bare 10 ms poll loop", cpuPercent / pollPercent);

    // The targets again, for run_all.sh's table.
    bench::verdict("real line: calls that set the clock", std::to_string(sum.set) + "/" + std::to_string(plan.calls),
                   "calls", "all", sum.set == plan.calls);
    bench::report("real line: CR written -> clock set, median", bench::median(sum.latency), "ms",
                  kLatencyMedianLimitMs);
    bench::report("real line: CR written -> clock set, " + latencyTail.name, latencyTail.value, "ms",
                  kLatencyTailLimitMs);
    bench::report("real line: clock off true time, worst", worstOff(sum.lag, kExpectedLagMs), "ms",
                  kLagOffLimitMs);
    bench::report("real line: CPU per call, mean", 1e3 * bench::mean(sum.cpuSeconds), "ms CPU", kCpuPerCallLimitMs);
    bench::inform("real line: CPU over a call / bare 10 ms poll loop", pollPercent > 0 ? cpuPercent / pollPercent : NAN,
                  "x");
    return bench::runStatus();
}
