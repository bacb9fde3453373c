// The real line benchmark: whole automatic time sets of the real program
// through a pseudo-terminal against synclok-sim, measuring how late the
// clock is set after the on-time carriage return leaves the simulator, how
// far the set clock is from the simulator's true time, and what a call
// costs in CPU, with the program's waits as built and as a literal busy
// loop (SYNCLOK_SPIN=1) in the same run.
//
// Each call is one run of `synclok --com1=PTY --carrier=text --clock=virtual A`
// in a pty of its own (so curses has a terminal), one after another against
// one `synclok-sim --calls=N --log=FILE`. The simulator logs the moment it
// wrote each on-time CR; the program's virtual clock logs each set
// (SYNCLOK_CLOCK_LOG). Both log CLOCK_MONOTONIC, which gives the latency.
//
// Environment: SYNCLOK_BENCH_CALLS (default 50) calls with the real waits,
// SYNCLOK_BENCH_SPIN_CALLS (default 5) with the busy loop, interleaved;
// SYNCLOK_BENCH_RING_DELAY seconds from dial to CONNECT (the simulator's
// default when unset). synclok is $SYNCLOK_BIN or the one next to this
// benchmark; synclok-sim is the one next to synclok.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pty_child.h"
#include "settings/script_file.h"
#include "settings/settings.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kDefaultSettings = synclok::formatScriptFile(synclok::Settings{});
constexpr double kTrueOffsetSeconds = 2.5;
constexpr double kExpectedLagMs = 2 * 8.333;  // two character times at 1200 bit/s, as the simulator paces them
constexpr auto kCallLimit = 150s;

int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// One on-time CR as the simulator wrote it.
struct Mark {
    long long second, dueMicros, realtimeNs, monotonicNs;
};

// One set of the program's virtual clock.
struct Set {
    long long utcMicros, worldMicros, realtimeNs, monotonicNs;
};

struct Call {
    bool spin = false;
    bool clockSet = false;
    int exitStatus = -1;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    bool measured = false;
    double latencyMs = 0;  // CR written -> clock set
    double lagMs = 0;      // true time minus the set clock, at the set
    double markLateMs = 0; // CR written minus CR due
    std::string tail;      // the end of its terminal output, for failures
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// Runs one automatic time set in its own pty; bounded by kCallLimit.
Call runCall(const fs::path& synclok, const std::string& device, const fs::path& dir, const fs::path& clockLog,
             bool spin) {
    Call call;
    call.spin = spin;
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
        setenv("SYNCLOK_CLOCK_LOG", clockLog.c_str(), 1);
        if (spin) setenv("SYNCLOK_SPIN", "1", 1);
        else unsetenv("SYNCLOK_SPIN");
        const std::string com1 = "--com1=" + device;
        execl(synclok.c_str(), synclok.c_str(), com1.c_str(), "--carrier=text", "--clock=virtual", "A",
              static_cast<char*>(nullptr));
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
        else if (Clock::now() - start > kCallLimit) {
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
    while (in >> s.utcMicros >> s.worldMicros >> s.realtimeNs >> s.monotonicNs) sets.push_back(s);
    return sets;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    // Nearest rank: with 50 samples the 99th percentile is the largest.
    const std::size_t rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
    return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

double mean(const std::vector<double>& v) {
    if (v.empty()) return NAN;
    double sum = 0;
    for (double x : v) sum += x;
    return sum / static_cast<double>(v.size());
}

std::string cpuModel() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown CPU";
}

struct Summary {
    std::vector<double> latency, lag, markLate, cpuPercent;
    int calls = 0, set = 0, measured = 0;
};

Summary summarise(const std::vector<Call>& calls, bool spin) {
    Summary s;
    for (const Call& c : calls) {
        if (c.spin != spin) continue;
        ++s.calls;
        s.set += c.clockSet;
        if (c.wallSeconds > 0) s.cpuPercent.push_back(100.0 * c.cpuSeconds / c.wallSeconds);
        if (!c.measured) continue;
        ++s.measured;
        s.latency.push_back(c.latencyMs);
        s.lag.push_back(c.lagMs);
        s.markLate.push_back(c.markLateMs);
    }
    return s;
}

}  // namespace

int main() {
    const int normalCalls = std::max(1, envInt("SYNCLOK_BENCH_CALLS", 50));
    const int spinCalls = std::max(0, envInt("SYNCLOK_BENCH_SPIN_CALLS", 5));
    const int total = normalCalls + spinCalls;
    const char* ringDelay = std::getenv("SYNCLOK_BENCH_RING_DELAY");

    std::error_code ec;
    const fs::path synclok = synclok::bench::synclokBinary();
    const fs::path here = synclok.parent_path(), simulator = here / "synclok-sim";
    if (!fs::exists(synclok) || !fs::exists(simulator)) {
        std::fprintf(stderr, "real_line: build synclok and synclok-sim first (looked in %s)\n", here.c_str());
        return 1;
    }
    char scratchName[] = "/tmp/synclok-bench-XXXXXX";
    if (!::mkdtemp(scratchName)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path scratch = scratchName;
    std::ofstream(scratch / "KS360.DAT", std::ios::binary) << kDefaultSettings;
    const fs::path simLog = scratch / "sim.log";

    // The simulator, its device on the first line of its output.
    int out[2];
    if (::pipe(out) != 0) return 1;
    const pid_t sim = ::fork();
    if (sim == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        std::vector<std::string> args{simulator.string(), "--calls=" + std::to_string(total), "--log=" + simLog.string(),
                                      "--true-offset=" + std::to_string(kTrueOffsetSeconds)};
        if (ringDelay) args.push_back(std::string("--ring-delay=") + ringDelay);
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
        return 1;
    }

    // Busy-loop calls spread evenly through the run, so a drift in the
    // machine's load touches both kinds alike.
    std::vector<bool> spinAt(static_cast<std::size_t>(total), false);
    for (int k = 0; k < spinCalls; ++k)
        spinAt[static_cast<std::size_t>((2 * k + 1) * total / (2 * spinCalls))] = true;

    std::fprintf(stderr, "real_line: %d calls (%d busy loop) through %s\n", total, spinCalls, device.c_str());
    std::vector<Call> calls;
    for (int i = 0; i < total; ++i) {
        const fs::path clockLog = scratch / ("clock-" + std::to_string(i) + ".log");
        Call call = runCall(synclok, device, scratch, clockLog, spinAt[static_cast<std::size_t>(i)]);
        const std::vector<Mark> marks = readMarks(simLog);
        const std::vector<Set> sets = readSets(clockLog);
        // The first set is the time set; the date set follows it.
        if (!sets.empty() && !marks.empty()) {
            const Set& set = sets.front();
            const Mark* mark = nullptr;
            for (const Mark& m : marks)
                if (m.monotonicNs <= set.monotonicNs) mark = &m;
            if (mark && mark->second * 1'000'000 == set.utcMicros) {
                call.measured = true;
                call.latencyMs = static_cast<double>(set.monotonicNs - mark->monotonicNs) / 1e6;
                const double trueMicros = static_cast<double>(set.worldMicros) + kTrueOffsetSeconds * 1e6;
                call.lagMs = (trueMicros - static_cast<double>(set.utcMicros)) / 1e3;
                call.markLateMs =
                    (static_cast<double>(mark->realtimeNs) / 1e3 + kTrueOffsetSeconds * 1e6 - static_cast<double>(mark->dueMicros)) / 1e3;
            }
        }
        std::fprintf(stderr, "  call %2d %-5s exit %d  %5.1f s  cpu %6.2f %%", i + 1, call.spin ? "spin" : "idle",
                     call.exitStatus, call.wallSeconds, call.wallSeconds > 0 ? 100 * call.cpuSeconds / call.wallSeconds : 0.0);
        if (call.measured) std::fprintf(stderr, "  latency %.3f ms  lag %.3f ms", call.latencyMs, call.lagMs);
        else std::fprintf(stderr, "  (not measured)\n%s", call.tail.c_str());
        std::fprintf(stderr, "\n");
        calls.push_back(std::move(call));
    }

    int simStatus = 0;
    for (int i = 0; i < 40 && ::waitpid(sim, &simStatus, WNOHANG) == 0; ++i) std::this_thread::sleep_for(50ms);
    if (::waitpid(sim, &simStatus, WNOHANG) == 0) {
        ::kill(sim, SIGTERM);
        ::waitpid(sim, &simStatus, 0);
    }

    const Summary idle = summarise(calls, false), spin = summarise(calls, true);
    utsname un{};
    ::uname(&un);
    std::printf("\nSYNCLOK real line: %d calls through a pseudo-terminal against synclok-sim\n", total);
    std::printf("machine: %ld CPUs online, %s, %s %s\n", sysconf(_SC_NPROCESSORS_ONLN), cpuModel().c_str(), un.sysname,
                un.release);
    std::printf("%-44s %14s %14s %10s\n", "", "waits (idle)", "busy loop", "target");
    std::printf("%-44s %14s %14s\n", "calls that set the clock / calls",
                (std::to_string(idle.set) + "/" + std::to_string(idle.calls)).c_str(),
                (std::to_string(spin.set) + "/" + std::to_string(spin.calls)).c_str());
    std::printf("%-44s %14d %14d\n", "calls measured", idle.measured, spin.measured);
    std::printf("%-44s %14.3f %14.3f\n", "latency CR written -> clock set, median ms", percentile(idle.latency, 50),
                percentile(spin.latency, 50));
    std::printf("%-44s %14.3f %14.3f %10s\n", "latency CR written -> clock set, p99 ms", percentile(idle.latency, 99),
                percentile(spin.latency, 99), "<= 0.5");
    std::printf("%-44s %14.3f %14.3f\n", "latency, worst ms", percentile(idle.latency, 100), percentile(spin.latency, 100));
    std::printf("%-44s %14.3f %14.3f %10.3f\n", "clock lag behind true time, median ms", percentile(idle.lag, 50),
                percentile(spin.lag, 50), kExpectedLagMs);
    auto worstOff = [](const std::vector<double>& v) {
        double w = 0;
        for (double x : v) w = std::max(w, std::fabs(x - kExpectedLagMs));
        return v.empty() ? NAN : w;
    };
    std::printf("%-44s %14.3f %14.3f\n", "clock lag, worst ms", percentile(idle.lag, 100), percentile(spin.lag, 100));
    std::printf("%-44s %14.3f %14.3f %10s\n", "|lag - expected lag|, worst ms", worstOff(idle.lag), worstOff(spin.lag), "<= 2");
    std::printf("%-44s %14.3f %14.3f\n", "simulator's CR write after due, median ms", percentile(idle.markLate, 50),
                percentile(spin.markLate, 50));
    std::printf("%-44s %14.3f %14.3f\n", "simulator's CR write after due, worst ms", percentile(idle.markLate, 100),
                percentile(spin.markLate, 100));
    std::printf("%-44s %14.3f %14.3f %10s\n", "CPU of one core over a whole call, mean %", mean(idle.cpuPercent),
                mean(spin.cpuPercent), "<= 2");
    std::printf("%-44s %14.3f %14.3f\n", "CPU, worst call %", percentile(idle.cpuPercent, 100),
                percentile(spin.cpuPercent, 100));
    if (!idle.cpuPercent.empty() && !spin.cpuPercent.empty())
        std::printf("%-44s %14s %14.1f\n", "CPU ratio busy loop / waits", "", mean(spin.cpuPercent) / mean(idle.cpuPercent));

    // The targets again, for run_all.sh's table; the busy loop has none.
    std::printf("RESULT|real line: calls that set the clock|%d/%d|calls|all|%s\n", idle.set + spin.set,
                idle.calls + spin.calls, idle.set == idle.calls && spin.set == spin.calls ? "PASS" : "FAIL");
    synclok::bench::report("real line: CR written -> clock set, p99", percentile(idle.latency, 99), "ms", 0.5);
    synclok::bench::report("real line: clock lag off two char times, worst", worstOff(idle.lag), "ms", 2);
    synclok::bench::report("real line: CPU of a whole call, mean", mean(idle.cpuPercent), "% core", 2);

    fs::remove_all(scratch, ec);
    return idle.set == idle.calls && spin.set == spin.calls ? 0 : 1;
}
