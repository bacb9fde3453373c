// The real line benchmark: whole automatic time sets of the real program
// through a pseudo-terminal against synclok-sim, measuring how far the
// clock it set is from true time, how late after the on-time line it sets
// it, and what a call costs in CPU, beside a bare 10 ms poll loop that runs
// through the whole benchmark for reference.
//
// Each call is one run of `synclok --com1=PTY --carrier=text --clock=virtual
// --clock-log=FILE A` in a pty of its own (so curses has a terminal),
// against a `synclok-sim --log=FILE` that knows the true time (the system
// clock plus its --true-offset). The calls go over four lines:
//
// - the ideal line: no delay, no jitter;
// - the same with the countdown to the minute on (a KS360.DAT with its
//   countdown flag set);
// - a line of 40 ms +- 2 ms, its delay entered as none (`--line-delay=0`);
// - the same line with the delay entered (`--line-delay=0.040`).
//
// The error of a set is the computer clock minus true time right after
// it: the program's clock log gives the time it set and the system clock
// at that moment, and true time is that system clock plus the simulator's
// offset. The simulator's truth log gives, for every on-time mark, the
// moment its start bit left the service and the clocks when the mark byte
// reached the pty; both logs read CLOCK_MONOTONIC, which gives the latency
// from the on-time line to the set.
//
// A call is mostly fixed waits (the modem's set-up, the ring, the service's
// start), so its CPU is given in seconds per call, which those waits barely
// move, and its share of a core against the poll loop's, which shows what
// the waiting costs.
//
// With SYNCLOK_BENCH_SERVICE=nist the calls go instead to the simulator's
// NIST service (`--service=nist`) over a line of SYNCLOK_BENCH_LINE_DELAY_MS
// (default 40) plus or minus SYNCLOK_BENCH_JITTER_MS (default 2): once the
// service has measured the line from the echoed marks, or with
// SYNCLOK_BENCH_NIST_CALIBRATION=0 never, when the default 45 ms advance
// leaves an error of the line delay's difference. SYNCLOK_BENCH_SAMPLES
// (default 1) is those calls' --samples: the set is the median of that many
// marks, made at the last, and each mark after the first keeps the call on
// the line a second longer.
//
// With SYNCLOK_BENCH_SERVICE=ptb the calls go to the simulator's PTB
// service (`--service=ptb`), whose on-time mark is the boundary between
// the CR and the LF: the truth log's mark is the LF, its moment the LF's
// start bit leaving the service. Over a line of 40 ms +- 2 ms, once with
// the delay measured by the service ('#' lines, --ptb-measured-ms=40) and
// once with the service's assumed 50 ms ('*' lines) and the delay entered
// (--line-delay=0.040), SYNCLOK_BENCH_LINE_CALLS (default 30) calls each;
// then the measured line with --samples=9 (SYNCLOK_BENCH_SAMPLES_CALLS,
// default 30), not run should the program refuse --samples there; and the
// ideal line, its delay measured as none (SYNCLOK_BENCH_CALLS, default 10).
// A single mark's error there holds its own line's departure from the
// delay the set took, which no one-way reader can see: it is shown, and
// the error less it is held to the same limits.
// (The ideal line goes with its delay measured as none, as the service
// would report a line without delay.)
//
// Environment: SYNCLOK_BENCH_CALLS (default 100) calls on the ideal line,
// SYNCLOK_BENCH_COUNTDOWN_CALLS (default 20) with the countdown,
// SYNCLOK_BENCH_LINE_CALLS (default 30) on each of the two delayed lines;
// SYNCLOK_BENCH_RING_DELAY and SYNCLOK_BENCH_START_DELAY (default 0), the
// simulator's seconds from dial to CONNECT and from CONNECT to the
// service's first words. The stated time follows from them (--budget
// prints it): a call is allowed twice its expected length, and no call is
// started that could not end within the stated time. synclok is
// $SYNCLOK_BIN or the one next to this benchmark; synclok-sim is the one
// next to synclok.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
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

// True time ahead of the system clock on the lines without the countdown;
// not a whole second, so the set has a fraction of a second to get right.
constexpr double kTrueOffsetSeconds = 2.5;
// One character of the time service at 1200 bit/s 7E1 (ten bits), in us:
// the CR behind the mark reaches the pty this long after the mark.
constexpr double kCharacterMicros = 10 * 1e6 / 1200;
// The delayed line.
constexpr int kLineDelayMs = 40;
constexpr int kJitterMs = 2;

// The targets.
constexpr double kErrorMedianLimitMs = 0.2;
constexpr double kErrorTailLimitMs = 0.5;
constexpr double kEnteredErrorTailLimitMs = 2.5;
constexpr double kLatencyMedianLimitMs = 0.1;
constexpr double kLatencyTailLimitMs = 0.5;
// A single-mark set's CPU, process start included.
constexpr double kCpuPerCallLimitMs = 12;
// Under a CPU stressor on every core: the error's median and worst.
constexpr double kLoadedErrorMedianLimitMs = 0.3;
constexpr double kLoadedErrorTailLimitMs = 1.0;
// Held off the CPU across each mark: how long, and the error left once
// the marks are put back.
constexpr int kHoldMs = 30;
constexpr double kHeldErrorLimitMs = 1.0;
// The marks a held call takes (--samples), each one to be flagged.
constexpr int kHeldSamples = 5;

// A call's own seconds beside the simulator's ring and start delays: the
// modem's set-up, the time lines read, the date set and the hang-up.
constexpr double kCallOwnSeconds = 10;
// A NIST call reads a few more lines until the service has measured the
// line, or waits 10 s for that when it never does.
constexpr double kNistCallOwnSeconds = 14;
constexpr double kUncalibratedCallOwnSeconds = 21;
// The NIST target: the clock's error after calibration.
constexpr double kNistErrorTailLimitMs = 1.5;
// The PTB targets: one mark's error with the delay measured or entered,
// median and worst; the median of nine marks, worst; the ideal line, worst.
constexpr double kPtbErrorMedianLimitMs = 0.5;
constexpr double kPtbErrorTailLimitMs = 2.5;
constexpr int kPtbSamples = 9;
constexpr double kPtbSamplesErrorTailLimitMs = 1.5;
constexpr double kPtbIdealErrorTailLimitMs = 2.0;
// The delay the simulated PTB service assumes when it has measured none.
constexpr int kPtbAssumedDelayMs = 50;
// From a call's start to the on-time line it sets the clock at, when no
// ideal-line call has measured it yet.
constexpr double kSetAfterSeconds = 7;
// A countdown call starts when the on-time line it would set at lands at
// this second of the service's minute, so that the countdown takes a few
// seconds, not up to a minute; a guess a few seconds off still lands
// before the minute.
constexpr double kCountdownAimSecond = 52.5;
constexpr double kCountdownExtraSeconds = 60 - kCountdownAimSecond + 1;
// The simulator's start, the summary and the simulators' ends.
constexpr double kRunOverheadSeconds = 30;

double envNumber(const char* name, double fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtod(v, nullptr) : fallback;
}

int envCount(const char* name, int fallback) { return std::max(0, static_cast<int>(envNumber(name, fallback))); }

bool envIs(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v && std::string(v) == value;
}

enum class LineKind { Ideal, Countdown, Delayed, Entered, Nist, Loaded, Held, PtbMeasured, PtbEntered, PtbSamples, PtbIdeal };

bool isPtb(LineKind kind) {
    return kind == LineKind::PtbMeasured || kind == LineKind::PtbEntered || kind == LineKind::PtbSamples ||
           kind == LineKind::PtbIdeal;
}

// One of the lines the calls go over.
struct Line {
    LineKind kind;
    std::string name;  // in the figures' names
    int calls;
};

// What the environment asks for, and the times that follow from it.
struct Plan {
    bool nist = envIs("SYNCLOK_BENCH_SERVICE", "nist");
    bool ptb = envIs("SYNCLOK_BENCH_SERVICE", "ptb");
    double nistDelayMs = std::max(0.0, envNumber("SYNCLOK_BENCH_LINE_DELAY_MS", 40));
    double nistJitterMs = std::max(0.0, envNumber("SYNCLOK_BENCH_JITTER_MS", 2));
    bool nistCalibration = !envIs("SYNCLOK_BENCH_NIST_CALIBRATION", "0");
    int nistSamples = std::clamp(envCount("SYNCLOK_BENCH_SAMPLES", 1), 1, 60);
    std::vector<Line> lines =
        ptb ? std::vector<Line>{
                  {LineKind::PtbMeasured, "PTB, 40 ms line, delay measured", envCount("SYNCLOK_BENCH_LINE_CALLS", 30)},
                  {LineKind::PtbEntered, "PTB, 40 ms line, --line-delay=0.040", envCount("SYNCLOK_BENCH_LINE_CALLS", 30)},
                  {LineKind::PtbSamples, "PTB, 40 ms line, delay measured, --samples=9",
                   envCount("SYNCLOK_BENCH_SAMPLES_CALLS", 30)},
                  {LineKind::PtbIdeal, "PTB, ideal line, delay measured", envCount("SYNCLOK_BENCH_CALLS", 10)},
              }
        : nist ? std::vector<Line>{{LineKind::Nist, nistCalibration ? "NIST, delay measured" : "NIST, no calibration",
                                  envCount("SYNCLOK_BENCH_CALLS", 100)},
                                 {LineKind::Held, "NIST, held 30 ms across each mark", envCount("SYNCLOK_BENCH_HELD_CALLS", 5)}}
             : std::vector<Line>{
                   {LineKind::Ideal, "ideal line", envCount("SYNCLOK_BENCH_CALLS", 100)},
                   {LineKind::Countdown, "ideal line, countdown", envCount("SYNCLOK_BENCH_COUNTDOWN_CALLS", 20)},
                   {LineKind::Delayed, "40 ms line, --line-delay=0", envCount("SYNCLOK_BENCH_LINE_CALLS", 30)},
                   {LineKind::Entered, "40 ms line, --line-delay=0.040", envCount("SYNCLOK_BENCH_LINE_CALLS", 30)},
                   {LineKind::Loaded, "ideal line under load", envCount("SYNCLOK_BENCH_LOAD_CALLS", 20)},
                   {LineKind::Held, "ideal line, held 30 ms across each mark", envCount("SYNCLOK_BENCH_HELD_CALLS", 5)},
               };
    double ringDelay = std::max(0.0, envNumber("SYNCLOK_BENCH_RING_DELAY", 0));
    double startDelay = std::max(0.0, envNumber("SYNCLOK_BENCH_START_DELAY", 0));

    double expectedCallSeconds(LineKind kind) const {
        const double own = kind == LineKind::PtbSamples ? kCallOwnSeconds + (kPtbSamples - 1)
                           : isPtb(kind)              ? kCallOwnSeconds
                           : kind == LineKind::Held ? (nist ? kNistCallOwnSeconds : kCallOwnSeconds) + kHeldSamples
                           : kind != LineKind::Nist ? kCallOwnSeconds
                           : nistCalibration      ? kNistCallOwnSeconds + (nistSamples - 1)
                                                  : kUncalibratedCallOwnSeconds + (nistSamples - 1);
        return ringDelay + startDelay + own + (kind == LineKind::Countdown ? kCountdownExtraSeconds : 0);
    }
    // An uncalibrated NIST set leaves this error: the mark was sent 45 ms
    // early for a line of the delay.
    double nistExpectedErrorMs() const { return nistCalibration ? 0 : 45 - nistDelayMs; }
    // A call that takes longer is stopped (a countdown aimed past the
    // minute, which would wait a minute more, among them).
    double callLimitSeconds(LineKind kind) const { return 2 * expectedCallSeconds(kind); }
    // The stated time: every call may run half again its expected length.
    int budgetSeconds() const {
        double calls = 0;
        for (const Line& l : lines) calls += l.calls * 1.5 * expectedCallSeconds(l.kind);
        return static_cast<int>(std::ceil(kRunOverheadSeconds + calls));
    }
};

// One on-time mark as the simulator wrote it.
struct Mark {
    long long second, sentMicros, realtimeNs, monotonicNs;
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
    double startRealSeconds = 0;  // the system clock when the call began
    double trueOffsetSeconds = 0;
    bool measured = false;         // the time set is in the clock log
    double errorMs = 0;            // computer clock minus true time, right after the time set
    double lastErrorMs = 0;        // the same after the call's last set (the date set)
    double setAfterSeconds = 0;    // from the call's start to the time set
    bool markFound = false;        // the mark of the set's second is in the truth log
    double markToSetMs = 0;        // mark byte reached the pty -> clock set
    double marksLineMs = 0;        // the same, the median over the marks the set took (--samples), the last its own
    double markLineMs = 0;         // mark's start bit left the service -> mark byte at the pty, less its own
                                   // character time: the line's delay (and the simulator's own lateness)
    std::string tail;              // the end of its terminal output, for failures
    int lateNotes = 0;             // marks the program said it read late and put back
    int unboundedNotes = 0;        // marks it said nothing bounds
    int holds = 0;                 // times the benchmark held it off the CPU
    bool marksReadLate = false;    // it set nothing because every mark was read late
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

double realNowSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// What a program wrote on one of its streams, and its wait status.
struct Ran {
    std::string text;
    int status = -1;
};

// Runs args, reading what it writes on stream (STDOUT_FILENO or
// STDERR_FILENO); its standard output goes nowhere when it is not that
// stream, so it cannot mix with this benchmark's figures.
Ran runReading(const std::vector<std::string>& args, int stream) {
    Ran ran;
    int out[2];
    if (::pipe(out) != 0) return ran;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (stream != STDOUT_FILENO) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
        }
        ::dup2(out[1], stream);
        ::close(out[0]);
        ::close(out[1]);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    ::close(out[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) ran.text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    ::waitpid(pid, &ran.status, 0);
    return ran;
}

// Runs args and returns its standard output.
std::string outputOf(const std::vector<std::string>& args) { return runReading(args, STDOUT_FILENO).text; }

// A running synclok-sim and the device it serves.
struct Simulator {
    pid_t pid = -1;
    std::string device;
};

Simulator startSimulator(const std::vector<std::string>& args) {
    Simulator sim;
    int out[2];
    if (::pipe(out) != 0) return sim;
    sim.pid = ::fork();
    if (sim.pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    ::close(out[1]);
    // The device on the first line of its output.
    char ch = 0;
    while (::read(out[0], &ch, 1) == 1 && ch != '\n') sim.device += ch;
    ::close(out[0]);
    return sim;
}

// It ends by itself after its calls; one that does not is stopped.
void endSimulator(const Simulator& sim) {
    if (sim.pid <= 0) return;
    int status = 0;
    for (int i = 0; i < 40 && ::waitpid(sim.pid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(50ms);
    if (::waitpid(sim.pid, &status, WNOHANG) == 0) {
        ::kill(sim.pid, SIGTERM);
        ::waitpid(sim.pid, &status, 0);
    }
}

// Runs one automatic time set in its own pty; stopped after limit.
// Holds pid off the CPU (SIGSTOP, then SIGCONT) for kHoldMs across every
// mark from the truth log's moments: the marks come once a second, so the
// next one reaches the pty a whole number of seconds after the last one
// the log holds. Runs until stop is set.
void holdAcrossMarks(pid_t pid, const fs::path& truthLog, const std::atomic<bool>& stop, std::atomic<int>& holds) {
    long long lastNs = 0;
    while (!stop) {
        {
            std::ifstream in(truthLog);
            long long second = 0, sent = 0, realNs = 0, monoNs = 0;
            while (in >> second >> sent >> realNs >> monoNs) lastNs = realNs;
        }
        if (lastNs == 0) {
            std::this_thread::sleep_for(50ms);
            continue;
        }
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const long long nowNs = now.tv_sec * 1'000'000'000LL + now.tv_nsec;
        const long long holdNs = kHoldMs * 1'000'000LL;
        long long next = lastNs;
        while (next - holdNs / 2 <= nowNs) next += 1'000'000'000LL;
        const long long from = next - holdNs / 2;
        const timespec at{static_cast<time_t>(from / 1'000'000'000LL), static_cast<long>(from % 1'000'000'000LL)};
        clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr);
        if (stop) break;
        ::kill(pid, SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(kHoldMs));
        ::kill(pid, SIGCONT);
        ++holds;
    }
}

// A CPU stressor on every core for as long as it lives: one spinning
// child a core, each ending itself when the benchmark's stated time is up
// or its parent dies, and stopped by its pid when the line's calls are done.
class Stressor {
public:
    explicit Stressor(int seconds) {
        const long cores = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
        for (long i = 0; i < cores; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                ::alarm(static_cast<unsigned>(seconds));
                ::signal(SIGALRM, SIG_DFL);
                volatile unsigned long spin = 0;
                for (;;) spin = spin + 1;
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~Stressor() {
        for (pid_t pid : pids_) ::kill(pid, SIGKILL);
        for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    }
    Stressor(const Stressor&) = delete;
    Stressor& operator=(const Stressor&) = delete;

private:
    std::vector<pid_t> pids_;
};

int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

Call runCall(const fs::path& synclok, const std::string& device, const fs::path& dir, const fs::path& clockLog,
             const std::vector<std::string>& extraArgs, Clock::duration limit, const fs::path* holdOnLog = nullptr) {
    Call call;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    std::vector<std::string> args{synclok.string(), "--com1=" + device, "--carrier=text", "--clock=virtual",
                                  "--clock-log=" + clockLog.string()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    args.push_back("A");
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = Clock::now();
    call.startRealSeconds = realNowSeconds();
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        std::perror("forkpty");
        return call;
    }
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) _exit(126);
        if (!std::getenv("TERM")) setenv("TERM", "xterm", 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    std::string output;
    int status = 0;
    rusage usage{};
    bool ended = false;
    char buffer[8192];
    std::atomic<bool> stopHolding{false};
    std::atomic<int> holds{0};
    std::thread holder;
    if (holdOnLog) holder = std::thread(holdAcrossMarks, pid, *holdOnLog, std::cref(stopHolding), std::ref(holds));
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
    stopHolding = true;
    if (holder.joinable()) holder.join();
    call.holds = holds;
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
    call.lateNotes = occurrences(output, "put back by the bytes behind it");
    call.unboundedNotes = occurrences(output, "mark read late:");
    call.marksReadLate = output.find("marks read late") != std::string::npos;
    return call;
}

std::vector<Mark> readMarks(const fs::path& path) {
    std::vector<Mark> marks;
    std::ifstream in(path);
    Mark m{};
    while (in >> m.second >> m.sentMicros >> m.realtimeNs >> m.monotonicNs) marks.push_back(m);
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

// The computer clock minus true time right after a set. The virtual clock
// runs on the system clock, which the log read just before the set; true
// time is that plus the simulator's offset. (The log reads the system clock
// a fraction of a microsecond before the set takes it, which this counts
// as the clock being that much fast.)
double errorMs(const Set& set, double trueOffsetSeconds) {
    const double trueMicros = static_cast<double>(set.realMicros) + trueOffsetSeconds * 1e6;
    return (static_cast<double>(set.utcMicros) - trueMicros) / 1e3;
}

// Reads what the call left in the logs: the first set is the time set (the
// date set follows it). Its mark is the one logged nearest the set, which
// a second's distance between marks makes unambiguous; not the mark of the
// second the set lands in, which is the line before when a line came in
// early and its set was put back (PTB's '*' over a shorter line than the
// service assumed), nor the last mark logged before the set, since the
// simulator stamps a byte after its write returns, so a set made at once
// could carry the earlier stamp.
// The line a mark had: from its start bit leaving the service to the mark
// byte at the pty, less its own character time.
double lineMs(const Mark& mark, double trueOffsetSeconds) {
    const double atPtyWorldMicros = static_cast<double>(mark.realtimeNs) / 1e3 + trueOffsetSeconds * 1e6;
    return (atPtyWorldMicros - static_cast<double>(mark.sentMicros) - kCharacterMicros) / 1e3;
}

void measure(Call& call, const std::vector<Mark>& marks, const std::vector<Set>& sets, int marksPerSet) {
    if (sets.empty()) return;
    const Set& set = sets.front();
    call.measured = true;
    call.errorMs = errorMs(set, call.trueOffsetSeconds);
    call.lastErrorMs = errorMs(sets.back(), call.trueOffsetSeconds);
    call.setAfterSeconds = static_cast<double>(set.realMicros) / 1e6 - call.startRealSeconds;
    const Mark* mark = nullptr;
    for (const Mark& m : marks)
        if (!mark || std::llabs(m.monotonicNs - set.monotonicNs) < std::llabs(mark->monotonicNs - set.monotonicNs))
            mark = &m;
    if (!mark || std::llabs(mark->monotonicNs - set.monotonicNs) > 500'000'000LL) return;
    call.markFound = true;
    call.markToSetMs = static_cast<double>(set.monotonicNs - mark->monotonicNs) / 1e6;
    call.markLineMs = lineMs(*mark, call.trueOffsetSeconds);
    // A set of several marks took the lines up to its own, one a second.
    std::vector<double> taken;
    for (const Mark* m = mark; m >= marks.data() && static_cast<int>(taken.size()) < marksPerSet; --m)
        taken.push_back(lineMs(*m, call.trueOffsetSeconds));
    call.marksLineMs = synclok::bench::median(taken);
}

// A countdown call's true offset: whole seconds and the given fraction,
// so that the on-time line it would set at without the countdown comes at
// about kCountdownAimSecond of the service's minute. The fraction changes
// from call to call: the countdown ends on the service's minute, which
// lies at that fraction of the computer clock's second.
double countdownOffset(double startRealSeconds, double setAfterSeconds, double fraction) {
    const double lands = std::fmod(startRealSeconds + setAfterSeconds + fraction, 60.0);
    const double offset = fraction + std::floor(std::fmod(kCountdownAimSecond - fraction - lands + 120.0, 60.0));
    // In whole microseconds, as the simulator takes it.
    return std::round(offset * 1e6) / 1e6;
}

struct Summary {
    std::vector<double> wallSeconds, error, absError, lastAbsError, latency, latencyFromDue, markToSet, markLine, errorPlusLine, cpuSeconds,
        cpuPercent;
    // Against the delay the set took (measured or entered): how far the
    // mark's own line was from it, and the error with that taken out.
    std::vector<double> absJitter, absOwnError;
    int set = 0, measured = 0;
};

Summary summarise(const std::vector<Call>& calls, double delayTakenMs) {
    Summary s;
    for (const Call& c : calls) {
        s.set += c.clockSet;
        s.cpuSeconds.push_back(c.cpuSeconds);
        s.wallSeconds.push_back(c.wallSeconds);
        if (c.wallSeconds > 0) s.cpuPercent.push_back(100.0 * c.cpuSeconds / c.wallSeconds);
        if (!c.measured) continue;
        ++s.measured;
        s.error.push_back(c.errorMs);
        s.absError.push_back(std::fabs(c.errorMs));
        s.lastAbsError.push_back(std::fabs(c.lastErrorMs));
        if (!c.markFound) continue;
        s.markToSet.push_back(c.markToSetMs);
        // The simulator logs the mark, not the CR behind it, which reaches
        // the pty one character later: taken as written that late after
        // the mark (the simulator is as late in writing either), which
        // makes this the CR written -> clock set of earlier runs.
        s.latency.push_back(c.markToSetMs - kCharacterMicros / 1e3);
        // On the ideal line the mark's "line" is only the simulator's
        // lateness in writing it: without it, from the CR's due moment,
        // which counts the simulator's lateness in writing the CR against
        // the program; a bound from above.
        s.latencyFromDue.push_back(c.markToSetMs + c.markLineMs - kCharacterMicros / 1e3);
        s.markLine.push_back(c.markLineMs);
        s.errorPlusLine.push_back(c.errorMs + c.markLineMs);
        s.absJitter.push_back(std::fabs(c.marksLineMs - delayTakenMs));
        s.absOwnError.push_back(std::fabs(c.errorMs + c.marksLineMs - delayTakenMs));
    }
    return s;
}

// The program's options for a line; the program decides whether it knows
// --line-delay (it answers its --help with it).
std::optional<std::vector<std::string>> programArgs(LineKind kind, bool knowsLineDelay) {
    switch (kind) {
    case LineKind::Ideal:
    case LineKind::Countdown: return std::vector<std::string>{};
    // Without the option the program adds no delay either.
    case LineKind::Delayed:
        return knowsLineDelay ? std::vector<std::string>{"--line-delay=0"} : std::vector<std::string>{};
    case LineKind::Entered:
        if (!knowsLineDelay) return std::nullopt;
        return std::vector<std::string>{"--line-delay=" + std::to_string(kLineDelayMs / 1e3)};
    case LineKind::Nist: return std::vector<std::string>{"--service=nist"};
    case LineKind::Loaded: return std::vector<std::string>{};
    case LineKind::Held: return std::vector<std::string>{"--samples=" + std::to_string(kHeldSamples)};
    case LineKind::PtbMeasured: return std::vector<std::string>{"--service=ptb"};
    case LineKind::PtbEntered:
        if (!knowsLineDelay) return std::nullopt;
        return std::vector<std::string>{"--service=ptb", "--line-delay=" + std::to_string(kLineDelayMs / 1e3)};
    case LineKind::PtbSamples:
        return std::vector<std::string>{"--service=ptb", "--samples=" + std::to_string(kPtbSamples)};
    case LineKind::PtbIdeal: return std::vector<std::string>{"--service=ptb"};
    }
    return std::nullopt;
}

std::vector<std::string> simulatorArgs(const Plan& plan, const fs::path& simulator, LineKind kind, int calls,
                                       double trueOffset, const fs::path& truthLog) {
    const double ringDelay = plan.ringDelay, startDelay = plan.startDelay;
    std::vector<std::string> args{simulator.string(),
                                  "--calls=" + std::to_string(calls),
                                  "--log=" + truthLog.string(),
                                  "--true-offset=" + std::to_string(trueOffset),
                                  "--ring-delay=" + std::to_string(ringDelay),
                                  "--service-start-delay=" + std::to_string(startDelay)};
    if (kind == LineKind::Delayed || kind == LineKind::Entered || kind == LineKind::PtbMeasured ||
        kind == LineKind::PtbEntered || kind == LineKind::PtbSamples) {
        args.push_back("--line-delay-ms=" + std::to_string(kLineDelayMs));
        args.push_back("--jitter-ms=" + std::to_string(kJitterMs));
    }
    if (kind == LineKind::Nist || (kind == LineKind::Held && plan.nist)) {
        args.push_back("--line-delay-ms=" + std::to_string(plan.nistDelayMs));
        args.push_back("--jitter-ms=" + std::to_string(plan.nistJitterMs));
        if (!plan.nistCalibration) args.push_back("--nist-no-calibration");
    }
    if (isPtb(kind)) args.push_back("--ptb-delay-ms=" + std::to_string(kPtbAssumedDelayMs));
    if (kind == LineKind::PtbMeasured || kind == LineKind::PtbSamples)
        args.push_back("--ptb-measured-ms=" + std::to_string(kLineDelayMs));
    // The ideal line measured: no delay, the lines sent on the second.
    if (kind == LineKind::PtbIdeal) args.push_back("--ptb-measured-ms=0");
    return args;
}

// The program's refusal of a line's options (its usage error's first
// line), or nothing when it takes them.
std::optional<std::string> refusal(const std::filesystem::path& synclok, const std::vector<std::string>& options) {
    std::vector<std::string> args{synclok.string()};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("--help");
    const Ran ran = runReading(args, STDERR_FILENO);
    if (!WIFEXITED(ran.status) || WEXITSTATUS(ran.status) != 2) return std::nullopt;
    return ran.text.substr(0, ran.text.find('\n'));
}

void row(const std::string& figure, double v, const std::string& target = "") {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", v);
    std::printf("%-56s %12s %10s\n", figure.c_str(), std::isnan(v) ? "-" : text, target.c_str());
}

// A latency in ms against its limit. Below zero is no fault: the CR's
// moment is estimated from the mark's, and the simulator may be less late
// in writing the CR than in writing the mark.
bool noLater(const std::string& figure, double ms, double limit) {
    char measured[32], target[32];
    std::snprintf(measured, sizeof measured, "%.3f", ms);
    std::snprintf(target, sizeof target, "<= %g", limit);
    return synclok::bench::verdict(figure, measured, "ms", target, std::isfinite(ms) && ms <= limit);
}

// The absolute error's median and tail against their limits.
void reportError(const std::string& prefix, const Summary& sum, const synclok::bench::Tail& tail, double medianLimit,
                 double tailLimit) {
    synclok::bench::report(prefix + "absolute error, median", synclok::bench::median(sum.absError), "ms", medianLimit);
    synclok::bench::report(prefix + "absolute error, " + tail.name, tail.value, "ms", tailLimit);
}

// A single mark's error is its own line's delay less the delay the set took
// (the simulator draws the delay afresh for each line, +- the jitter), and
// the program's own part; a set of several marks has the median of its
// marks' lines in place of the one. No one-way reader can see the first: 40 ms +- 2 ms
// drawn evenly leaves a median of 1 ms on its own, above the 0.5 ms the
// error is held to, which therefore stays missed on this line, with this
// reason printed beside it. The second is the error less the mark's own
// line's departure from the delay taken, held to the same limits.
// medianTarget: the error's median has a target on the line.
void reportOwnError(const std::string& prefix, const Summary& sum, bool medianTarget, double medianLimit,
                    double tailLimit) {
    namespace bench = synclok::bench;
    const bench::Tail jitterTail = bench::tail(sum.absJitter), own = bench::tail(sum.absOwnError);
    const double jitterMedian = bench::median(sum.absJitter), ownMedian = bench::median(sum.absOwnError);
    bench::inform(prefix + "the mark's own line less the delay taken, absolute, median", jitterMedian, "ms");
    bench::inform(prefix + "the mark's own line less the delay taken, absolute, " + jitterTail.name, jitterTail.value, "ms");
    // A miss that the program's own part does not make: the reason beside it.
    const auto missedBy = [&](const char* figure, double error, double jitter, double ownPart, double limit) {
        if (error > limit && ownPart <= limit)
            std::printf("%sabsolute error, %s: missed: the mark's own line was %.3f ms from the delay the set took, "
                        "which no one-way reader can see; the error less it is %.3f ms\n",
                        prefix.c_str(), figure, jitter, ownPart);
    };
    if (medianTarget) missedBy("median", bench::median(sum.absError), jitterMedian, ownMedian, medianLimit);
    missedBy(jitterTail.name.c_str(), bench::tail(sum.absError).value, jitterTail.value, own.value, tailLimit);
    bench::report(prefix + "error less the mark's own line's departure, absolute, median", ownMedian, "ms", medianLimit);
    bench::report(prefix + "error less the mark's own line's departure, absolute, " + own.name, own.value, "ms", tailLimit);
}

// The worst error a PTB line may leave.
double ptbTailLimitMs(LineKind kind) {
    return kind == LineKind::PtbSamples ? kPtbSamplesErrorTailLimitMs
           : kind == LineKind::PtbIdeal ? kPtbIdealErrorTailLimitMs
                                        : kPtbErrorTailLimitMs;
}

std::string atMost(double limit) {
    char text[32];
    std::snprintf(text, sizeof text, "<= %g", limit);
    return text;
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
    const bool knowsLineDelay = outputOf({synclok.string(), "--help"}).find("--line-delay=") != std::string::npos;
    const fs::path scratch = bench::scratchRoot();

    const bench::PollLoop pollLoop;
    const bench::PollLoopWindow pollWindow(pollLoop);
    std::fprintf(stderr, "real_line: ring %.1f s, start %.1f s; stated time %d s\n", plan.ringDelay, plan.startDelay,
                 plan.budgetSeconds());
    // What the summary and the simulator's end need after the last call.
    const auto reserve = 15s;
    std::vector<std::vector<Call>> results(plan.lines.size());
    std::vector<bool> skipped(plan.lines.size(), false);
    // The program's own words for a line whose options it refuses.
    std::vector<std::string> refused(plan.lines.size());
    // From a call's start to its time set, as the ideal line measures it.
    std::vector<double> setAfter;

    for (std::size_t li = 0; li < plan.lines.size(); ++li) {
        const Line& line = plan.lines[li];
        if (line.calls == 0) continue;
        auto extra = programArgs(line.kind, knowsLineDelay);
        if (!extra) {
            skipped[li] = true;
            std::fprintf(stderr, "real_line: %s: synclok has no --line-delay; not run\n", line.name.c_str());
            continue;
        }
        if (isPtb(line.kind))
            if (auto why = refusal(synclok, *extra)) {
                refused[li] = *why;
                std::fprintf(stderr, "real_line: %s: not run: refused (%s)\n", line.name.c_str(), why->c_str());
                continue;
            }
        if (line.kind == LineKind::Nist && plan.nistSamples > 1)
            extra->push_back("--samples=" + std::to_string(plan.nistSamples));
        if (line.kind == LineKind::Held && plan.nist) extra->push_back("--service=nist");
        // The load lasts as long as this line's calls.
        std::optional<Stressor> load;
        if (line.kind == LineKind::Loaded) load.emplace(plan.budgetSeconds());
        const fs::path dir = scratch / ("line-" + std::to_string(li));
        fs::create_directories(dir);
        synclok::Settings settings;
        if (line.kind == LineKind::Countdown) settings.countdownDelay = -1;
        std::ofstream(dir / "KS360.DAT", std::ios::binary) << synclok::formatScriptFile(settings);
        const auto callLimit = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(plan.callLimitSeconds(line.kind)));
        std::fprintf(stderr, "real_line: %d calls, %s\n", line.calls, line.name.c_str());

        // The countdown calls each get a simulator of their own, its true
        // time placed so that the countdown is short; the others share one.
        const bool simPerCall = line.kind == LineKind::Countdown;
        Simulator shared;
        const fs::path sharedLog = dir / "truth.log";
        if (!simPerCall) {
            shared = startSimulator(simulatorArgs(plan, simulator, line.kind, line.calls, kTrueOffsetSeconds, sharedLog));
            if (shared.device.empty()) {
                std::fprintf(stderr, "real_line: synclok-sim gave no device\n");
                return 2;
            }
        }
        for (int i = 0; i < line.calls; ++i) {
            // A call that could not end in the stated time is not started.
            if (runEnd - reserve - Clock::now() < callLimit) {
                std::fprintf(stderr, "real_line: no time left for call %d of %d on the %s within the stated %d s\n",
                             i + 1, line.calls, line.name.c_str(), plan.budgetSeconds());
                break;
            }
            const fs::path clockLog = dir / ("clock-" + std::to_string(i) + ".log");
            double offset = kTrueOffsetSeconds;
            Simulator own;
            fs::path truthLog = sharedLog;
            if (simPerCall) {
                const double after = setAfter.empty() ? kSetAfterSeconds : bench::median(setAfter);
                // The simulator starts a moment before the call does.
                offset = countdownOffset(realNowSeconds(), after, std::fmod(0.5 + 0.382 * i, 1.0));
                truthLog = dir / ("truth-" + std::to_string(i) + ".log");
                own = startSimulator(simulatorArgs(plan, simulator, line.kind, 1, offset, truthLog));
                if (own.device.empty()) {
                    std::fprintf(stderr, "real_line: synclok-sim gave no device\n");
                    return 2;
                }
            }
            Call call = runCall(synclok, simPerCall ? own.device : shared.device, dir, clockLog, *extra, callLimit,
                                line.kind == LineKind::Held ? &truthLog : nullptr);
            if (simPerCall) endSimulator(own);
            call.trueOffsetSeconds = offset;
            measure(call, readMarks(truthLog), readSets(clockLog), line.kind == LineKind::PtbSamples ? kPtbSamples : 1);
            if (line.kind == LineKind::Ideal && call.measured) setAfter.push_back(call.setAfterSeconds);
            std::fprintf(stderr, "  %-32s call %3d exit %d  %5.1f s  cpu %.1f ms", line.name.c_str(), i + 1,
                         call.exitStatus, call.wallSeconds, 1e3 * call.cpuSeconds);
            if (call.measured) std::fprintf(stderr, "  error %+.3f ms", call.errorMs);
            if (call.markFound)
                std::fprintf(stderr, "  mark -> set %.3f ms  mark's line %.3f ms", call.markToSetMs, call.markLineMs);
            if (line.kind == LineKind::Held)
                std::fprintf(stderr, "  held %d times, %d marks put back, %d unbounded", call.holds, call.lateNotes,
                             call.unboundedNotes);
            std::fprintf(stderr, "  load %s", bench::machineLoad().c_str());
            if (!call.measured) std::fprintf(stderr, "  (not measured)\n%s", call.tail.c_str());
            std::fprintf(stderr, "\n");
            results[li].push_back(std::move(call));
        }
        if (!simPerCall) endSimulator(shared);
    }
    const double pollPercent = pollWindow.percent();

    utsname un{};
    ::uname(&un);
    std::printf("\nSYNCLOK real line: calls through a pseudo-terminal against synclok-sim\n");
    std::printf("machine: %ld CPUs online, %s, %s %s\n", sysconf(_SC_NPROCESSORS_ONLN), cpuModel().c_str(), un.sysname,
                un.release);
    std::printf("error = computer clock minus true time right after the time set (negative: behind)\n");

    for (std::size_t li = 0; li < plan.lines.size(); ++li) {
        const Line& line = plan.lines[li];
        const std::string prefix = "real line, " + line.name + ": ";
        if (skipped[li]) {
            bench::unmeasured(prefix + "not run, synclok has no --line-delay");
            continue;
        }
        if (line.calls == 0) continue;
        if (!refused[li].empty()) {
            // The target stands: the figure is missing, not met.
            char target[64];
            std::snprintf(target, sizeof target, " (target <= %g ms)", ptbTailLimitMs(line.kind));
            bench::unmeasured(prefix + "absolute error, worst" + target + ": not run: refused: " + refused[li]);
            continue;
        }
        // The delay the set takes for the line: measured or entered as 40 ms
        // on the delayed PTB lines, none on the ideal one.
        const bool ptbDelayed = line.kind == LineKind::PtbMeasured || line.kind == LineKind::PtbEntered ||
                                line.kind == LineKind::PtbSamples;
        const Summary sum = summarise(results[li], ptbDelayed ? kLineDelayMs : 0);
        const bench::Tail errorTail = bench::tail(sum.absError);
        const std::string calls = std::to_string(sum.set) + "/" + std::to_string(line.calls);
        std::printf("\n%s (%d calls)\n", line.name.c_str(), line.calls);
        std::printf("%-56s %12s %10s\n", "", "measured", "target");
        std::printf("%-56s %12s %10s\n", "calls that set the clock", calls.c_str(), "all");
        std::printf("%-56s %12d\n", "calls measured", sum.measured);
        const bool errorTargets = line.kind == LineKind::Ideal || line.kind == LineKind::Countdown;
        row("error, median ms", bench::median(sum.error));
        row("|error|, median ms", bench::median(sum.absError),
            errorTargets ? atMost(kErrorMedianLimitMs)
            : line.kind == LineKind::PtbMeasured || line.kind == LineKind::PtbEntered ? atMost(kPtbErrorMedianLimitMs)
                                                                                         : "");
        row("|error|, " + errorTail.name + " ms", errorTail.value,
            errorTargets                        ? atMost(kErrorTailLimitMs)
            : line.kind == LineKind::Entered    ? atMost(kEnteredErrorTailLimitMs)
            : line.kind == LineKind::Nist && plan.nistCalibration ? atMost(kNistErrorTailLimitMs)
            : isPtb(line.kind)                  ? atMost(ptbTailLimitMs(line.kind))
                                                : "");
        row("|error|, worst ms", bench::worst(sum.absError));
        row("|error| after the date set, worst ms", bench::worst(sum.lastAbsError));
        const bench::Tail latencyTail = bench::tail(sum.latency), latencyDueTail = bench::tail(sum.latencyFromDue);
        if (line.kind == LineKind::Ideal) {
            row("mark at the pty -> clock set, median ms", bench::median(sum.markToSet));
            row("latency CR at the pty -> set, median ms", bench::median(sum.latency), atMost(kLatencyMedianLimitMs));
            row("latency CR at the pty -> set, " + latencyTail.name + " ms", latencyTail.value,
                atMost(kLatencyTailLimitMs));
            row("latency CR due at the pty -> set, median ms", bench::median(sum.latencyFromDue));
            row("latency CR due at the pty -> set, " + latencyDueTail.name + " ms", latencyDueTail.value);
            row("simulator's mark write after due, median ms", bench::median(sum.markLine));
            row("simulator's mark write after due, worst ms", bench::worst(sum.markLine));
        }
        if (line.kind == LineKind::Nist) {
            std::printf("%-56s %5g +- %g\n", "line delay ms", plan.nistDelayMs, plan.nistJitterMs);
            std::printf("%-56s %5d\n", "marks a call (--samples)", plan.nistSamples);
            if (!plan.nistCalibration) row("error expected without calibration, ms", plan.nistExpectedErrorMs());
            row("call length, median s", bench::median(sum.wallSeconds));
            row("call length, worst s", bench::worst(sum.wallSeconds));
        }
        if (line.kind == LineKind::Delayed || line.kind == LineKind::Entered || isPtb(line.kind)) {
            row("mark's own line delay, median ms", bench::median(sum.markLine));
            row("mark's own line delay, min ms", bench::percentile(sum.markLine, 0));
            row("mark's own line delay, max ms", bench::worst(sum.markLine));
            if (line.kind == LineKind::Delayed) row("error + the mark's line delay, median ms", bench::median(sum.errorPlusLine));
        }
        const double cpuPercent = bench::mean(sum.cpuPercent);
        if (line.kind == LineKind::Ideal) {
            row("CPU per call, mean ms", 1e3 * bench::mean(sum.cpuSeconds), atMost(kCpuPerCallLimitMs));
            row("CPU per call, worst ms", 1e3 * bench::worst(sum.cpuSeconds));
            row("CPU over a call's wall time, mean % of a core", cpuPercent);
            row("bare 10 ms poll loop alongside, % of a core", pollPercent);
            if (pollPercent > 0) row("CPU over a call / bare 10 ms poll loop", cpuPercent / pollPercent);
        }

        // The figures again, for run_all.sh's table.
        // Held on NIST's line, every mark is unbounded and nothing may be set.
        const bool setsNothing = line.kind == LineKind::Held && plan.nist;
        bench::verdict(prefix + "calls that set the clock", calls, "calls", setsNothing ? "none" : "all",
                       setsNothing ? sum.set == 0 : sum.set == line.calls);
        switch (line.kind) {
        case LineKind::Loaded:
            bench::report(prefix + "absolute error, median", bench::median(sum.absError), "ms", kLoadedErrorMedianLimitMs);
            bench::report(prefix + "absolute error, " + errorTail.name, errorTail.value, "ms", kLoadedErrorTailLimitMs);
            break;
        case LineKind::Held: {
            const std::vector<Call>& held = results[li];
            int flagged = 0, exitOne = 0, saidLate = 0;
            for (const Call& call : held) {
                if (setsNothing ? call.unboundedNotes >= kHeldSamples : call.lateNotes >= kHeldSamples) ++flagged;
                if (call.exitStatus == 1 && !call.clockSet) ++exitOne;
                if (call.marksReadLate) ++saidLate;
            }
            const std::string of = " of " + std::to_string(held.size());
            bench::verdict(prefix + (setsNothing ? "calls with every mark unbounded" : "calls with every mark flagged late"),
                           std::to_string(flagged) + of, "calls", "every call",
                           !held.empty() && flagged == static_cast<int>(held.size()));
            if (setsNothing) {
                if (sum.set > 0)
                    std::printf("%s: a run whose marks are all unbounded must set nothing; the program set the "
                                "clock, so its consensus does not yet leave unbounded marks out\n",
                                line.name.c_str());
                bench::verdict(prefix + "calls ending 'clock not set: marks read late', exit 1",
                               std::to_string(std::min(exitOne, saidLate)) + of, "calls", "every call",
                               !held.empty() && exitOne == static_cast<int>(held.size()) &&
                                   saidLate == static_cast<int>(held.size()));
            } else {
                bench::report(prefix + "absolute error, " + errorTail.name, errorTail.value, "ms", kHeldErrorLimitMs);
            }
            break;
        }
        case LineKind::Ideal:
        case LineKind::Countdown:
            reportError(prefix, sum, errorTail, kErrorMedianLimitMs, kErrorTailLimitMs);
            break;
        case LineKind::Delayed:
            // The program cannot see a one-way delay: the error is the delay left out.
            bench::inform(prefix + "error, median (the line delay left out)", bench::median(sum.error), "ms");
            bench::inform(prefix + "mark's own line delay, median", bench::median(sum.markLine), "ms");
            break;
        case LineKind::Entered:
            bench::report(prefix + "absolute error, " + errorTail.name, errorTail.value, "ms", kEnteredErrorTailLimitMs);
            break;
        case LineKind::PtbMeasured:
        case LineKind::PtbEntered:
            reportError(prefix, sum, errorTail, kPtbErrorMedianLimitMs, kPtbErrorTailLimitMs);
            reportOwnError(prefix, sum, true, kPtbErrorMedianLimitMs, kPtbErrorTailLimitMs);
            break;
        case LineKind::PtbSamples:
        case LineKind::PtbIdeal:
            bench::report(prefix + "absolute error, " + errorTail.name, errorTail.value, "ms", ptbTailLimitMs(line.kind));
            bench::inform(prefix + "absolute error, median", bench::median(sum.absError), "ms");
            reportOwnError(prefix, sum, false, kPtbErrorMedianLimitMs, ptbTailLimitMs(line.kind));
            break;
        case LineKind::Nist:
            if (plan.nistCalibration)
                bench::report(prefix + "absolute error, " + errorTail.name, errorTail.value, "ms",
                              kNistErrorTailLimitMs);
            else
                bench::inform(prefix + "error, median", bench::median(sum.error), "ms");
            bench::inform(prefix + "call length, median", bench::median(sum.wallSeconds), "s");
            break;
        }
        if (line.kind == LineKind::Ideal) {
            noLater(prefix + "CR at the pty -> clock set, median", bench::median(sum.latency), kLatencyMedianLimitMs);
            noLater(prefix + "CR at the pty -> clock set, " + latencyTail.name, latencyTail.value,
                    kLatencyTailLimitMs);
            bench::inform(prefix + "CR due at the pty -> clock set, " + latencyDueTail.name, latencyDueTail.value,
                          "ms");
            bench::report(prefix + "CPU per call, mean", 1e3 * bench::mean(sum.cpuSeconds), "ms CPU",
                          kCpuPerCallLimitMs);
            bench::inform(prefix + "CPU over a call / bare 10 ms poll loop",
                          pollPercent > 0 ? cpuPercent / pollPercent : NAN, "x");
        }
    }
    return bench::runStatus();
}
