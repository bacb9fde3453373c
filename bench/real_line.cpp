// The real line benchmark: whole automatic time sets of the real program
// through a pseudo-terminal against synclok-sim, measuring how late the
// clock is set after the on-time carriage return leaves the simulator, how
// far the set clock is from the simulator's true time, and what a call
// costs in CPU; and, for comparison, the same line read by a bare busy
// loop of the benchmark's own.
//
// Each call is one run of `synclok --com1=PTY --carrier=text --clock=virtual
// --clock-log=FILE A` in a pty of its own (so curses has a terminal), one
// after another against one `synclok-sim --calls=N --log=FILE`. The
// simulator logs the moment it wrote each on-time CR; the program logs each
// set of its virtual clock (--clock-log). Both log CLOCK_MONOTONIC, which
// gives the latency.
//
// The busy-loop calls are the benchmark itself: it dials the simulator's
// time number on the same device and reads the line with poll() that never
// waits, from the open to the hang-up, timing each CR as it is read. Its
// CPU over the call and its latency from the on-time CR written to the CR
// read are what a program that spins instead of waiting would pay and get
// at best.
//
// Environment: SYNCLOK_BENCH_CALLS (default 50) calls of the program,
// SYNCLOK_BENCH_SPIN_CALLS (default 5) calls of the bare busy loop,
// interleaved; SYNCLOK_BENCH_RING_DELAY seconds from dial to CONNECT (the
// simulator's default when unset). synclok is $SYNCLOK_BIN or the one next
// to this benchmark; synclok-sim is the one next to synclok.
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
#include <termios.h>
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

// One line of the program's clock-set log.
struct Set {
    long long utcMicros, realMicros, beforeMicros, monotonicNs;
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
    // The busy loop's: each CR read once connected, CLOCK_MONOTONIC in ns,
    // and the latency of each on-time CR among them.
    long long connectedNs = 0;
    std::vector<long long> crReadNs;
    std::vector<double> busyLatencyMs;
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// Runs one automatic time set in its own pty; bounded by kCallLimit.
Call runCall(const fs::path& synclok, const std::string& device, const fs::path& dir, const fs::path& clockLog) {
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
        execl(synclok.c_str(), synclok.c_str(), com1.c_str(), "--carrier=text", "--clock=virtual", log.c_str(), "A",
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

long long monotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The bare busy loop: dials the time number on the device and reads the
// line, never waiting, until kBusyReadSeconds of time lines have come in,
// then hangs up by closing. Bounded by kCallLimit like a program call.
constexpr auto kBusyRead = 5s;
Call runBusyLoop(const std::string& device) {
    Call call;
    call.spin = true;
    const auto start = Clock::now();
    const double cpuStart = threadCpuSeconds();
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        call.tail = "open " + device + ": " + std::strerror(errno);
        return call;
    }
    termios raw{};
    if (::tcgetattr(fd, &raw) == 0) {
        ::cfmakeraw(&raw);
        ::tcsetattr(fd, TCSANOW, &raw);
    }
    const synclok::Settings settings;
    std::string line;  // everything read, for the replies looked for
    auto send = [&](const std::string& text) { return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()); };
    // Spins until the text has been read, the time is up or the call's limit passed.
    auto spinUntil = [&](const std::string& text, Clock::time_point until) {
        char buffer[512];
        while (Clock::now() < until && Clock::now() - start < kCallLimit) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) continue;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            const long long at = monotonicNow();
            for (ssize_t i = 0; i < n; ++i)
                if (buffer[i] == '\r') call.crReadNs.push_back(at);
            if (n > 0) line.append(buffer, static_cast<std::size_t>(n));
            if (!text.empty() && line.find(text) != std::string::npos) return true;
        }
        return text.empty();
    };
    const bool connected = send(settings.wakeUpString + "\r") && spinUntil("OK", Clock::now() + 10s) &&
                           send(settings.dialString + settings.timeNumber + "\r") &&
                           spinUntil("CONNECT", Clock::now() + kCallLimit);
    if (connected) {
        call.connectedNs = monotonicNow();
        call.crReadNs.clear();
        spinUntil("", Clock::now() + 3s + kBusyRead);  // the service starts about 3 s after CONNECT
    }
    ::close(fd);
    call.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    call.cpuSeconds = threadCpuSeconds() - cpuStart;
    call.exitStatus = connected ? 0 : 1;
    if (!connected) call.tail = line.size() > 600 ? line.substr(line.size() - 600) : line;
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
        if (c.spin) {
            s.latency.insert(s.latency.end(), c.busyLatencyMs.begin(), c.busyLatencyMs.end());
            continue;
        }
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

    std::fprintf(stderr, "real_line: %d calls (%d bare busy loop) through %s\n", total, spinCalls, device.c_str());
    std::vector<Call> calls;
    for (int i = 0; i < total; ++i) {
        const fs::path clockLog = scratch / ("clock-" + std::to_string(i) + ".log");
        const bool spin = spinAt[static_cast<std::size_t>(i)];
        Call call = spin ? runBusyLoop(device) : runCall(synclok, device, scratch, clockLog);
        const std::vector<Mark> marks = readMarks(simLog);
        const std::vector<Set> sets = spin ? std::vector<Set>{} : readSets(clockLog);
        // Each on-time CR the busy loop saw: the first CR read after it was written.
        if (spin) {
            for (const Mark& m : marks) {
                if (m.monotonicNs < call.connectedNs) continue;
                const auto read = std::lower_bound(call.crReadNs.begin(), call.crReadNs.end(), m.monotonicNs);
                if (read != call.crReadNs.end())
                    call.busyLatencyMs.push_back(static_cast<double>(*read - m.monotonicNs) / 1e6);
            }
            // It "sets the clock" when it read on-time marks.
            call.clockSet = call.measured = !call.busyLatencyMs.empty();
            if (call.measured) call.latencyMs = percentile(call.busyLatencyMs, 100);
        }
        // The first set is the time set; the date set follows it.
        if (!sets.empty() && !marks.empty()) {
            const Set& set = sets.front();
            const Mark* mark = nullptr;
            for (const Mark& m : marks)
                if (m.monotonicNs <= set.monotonicNs) mark = &m;
            if (mark && mark->second * 1'000'000 == set.utcMicros) {
                call.measured = true;
                call.latencyMs = static_cast<double>(set.monotonicNs - mark->monotonicNs) / 1e6;
                // The virtual clock runs on the system clock, which is the world time of --clock=virtual.
                const double trueMicros = static_cast<double>(set.realMicros) + kTrueOffsetSeconds * 1e6;
                call.lagMs = (trueMicros - static_cast<double>(set.utcMicros)) / 1e3;
                call.markLateMs =
                    (static_cast<double>(mark->realtimeNs) / 1e3 + kTrueOffsetSeconds * 1e6 - static_cast<double>(mark->dueMicros)) / 1e3;
            }
        }
        std::fprintf(stderr, "  call %2d %-5s exit %d  %5.1f s  cpu %6.2f %%", i + 1, call.spin ? "busy" : "idle",
                     call.exitStatus, call.wallSeconds, call.wallSeconds > 0 ? 100 * call.cpuSeconds / call.wallSeconds : 0.0);
        if (call.measured && call.spin)
            std::fprintf(stderr, "  %zu marks read, worst latency %.3f ms", call.busyLatencyMs.size(), call.latencyMs);
        else if (call.measured)
            std::fprintf(stderr, "  latency %.3f ms  lag %.3f ms", call.latencyMs, call.lagMs);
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
    // A figure of both kinds of call; "-" where a kind has none (the busy
    // loop sets no clock, so it has no lag).
    auto cell = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", v);
        return std::isnan(v) ? std::string("-") : std::string(text);
    };
    auto row = [&](const char* figure, double a, double b, const char* target = "") {
        std::printf("%-44s %14s %14s %10s\n", figure, cell(a).c_str(), cell(b).c_str(), target);
    };
    auto worstOff = [](const std::vector<double>& v) {
        double w = 0;
        for (double x : v) w = std::max(w, std::fabs(x - kExpectedLagMs));
        return v.empty() ? NAN : w;
    };
    std::printf("%-44s %14s %14s %10s\n", "", "synclok", "bare busy loop", "target");
    std::printf("%-44s %14s %14s\n", "calls that set the clock (busy: read marks)",
                (std::to_string(idle.set) + "/" + std::to_string(idle.calls)).c_str(),
                (std::to_string(spin.set) + "/" + std::to_string(spin.calls)).c_str());
    std::printf("%-44s %14d %14d\n", "calls measured", idle.measured, spin.measured);
    row("latency CR written -> set (read), median ms", percentile(idle.latency, 50), percentile(spin.latency, 50));
    row("latency CR written -> set (read), p99 ms", percentile(idle.latency, 99), percentile(spin.latency, 99), "<= 0.5");
    row("latency, worst ms", percentile(idle.latency, 100), percentile(spin.latency, 100));
    char expected[16];
    std::snprintf(expected, sizeof expected, "%.3f", kExpectedLagMs);
    row("clock lag behind true time, median ms", percentile(idle.lag, 50), NAN, expected);
    row("clock lag, worst ms", percentile(idle.lag, 100), NAN);
    row("|lag - expected lag|, worst ms", worstOff(idle.lag), NAN, "<= 2");
    row("simulator's CR write after due, median ms", percentile(idle.markLate, 50), NAN);
    row("simulator's CR write after due, worst ms", percentile(idle.markLate, 100), NAN);
    row("CPU of one core over a whole call, mean %", mean(idle.cpuPercent), mean(spin.cpuPercent), "<= 2");
    row("CPU, worst call %", percentile(idle.cpuPercent, 100), percentile(spin.cpuPercent, 100));
    if (!idle.cpuPercent.empty() && !spin.cpuPercent.empty())
        std::printf("%-44s %14s %14.1f\n", "CPU ratio busy loop / synclok's waits", "",
                    mean(spin.cpuPercent) / mean(idle.cpuPercent));

    // The targets again, for run_all.sh's table; the busy loop has none,
    // but a busy loop that could not read the line leaves the run incomplete.
    std::printf("RESULT|real line: calls that set the clock|%d/%d|calls|all|%s\n", idle.set, idle.calls,
                idle.set == idle.calls ? "PASS" : "FAIL");
    if (spin.set != spin.calls) std::printf("real_line: the bare busy loop read no on-time mark in some calls\n");
    synclok::bench::report("real line: CR written -> clock set, p99", percentile(idle.latency, 99), "ms", 0.5);
    synclok::bench::report("real line: clock lag off two char times, worst", worstOff(idle.lag), "ms", 2);
    synclok::bench::report("real line: CPU of a whole call, mean", mean(idle.cpuPercent), "% core", 2);

    fs::remove_all(scratch, ec);
    return idle.set == idle.calls && spin.set == spin.calls ? 0 : 1;
}
