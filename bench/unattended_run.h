// Running the real programs the way a timer runs them, for the benchmarks
// of unattended calls: synclok-sim with its device read from its first
// line, and synclok with no terminal at all (a session of its own, standard
// input from /dev/null), each line it writes to standard error kept with
// the moment it arrived. Every wait is bounded; the harness kills what is
// still running when the benchmark is stopped.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace synclok::bench {

using UnattendedClock = std::chrono::steady_clock;

// What synclok is run through here: a process that cannot set the clock,
// proven by reading its own capability sets before the exec. The runs only
// query or feed, which read the clock; this keeps a fault from stepping it.
inline std::string withoutClock() {
    return (std::filesystem::path(SYNCLOK_SOURCE_DIR) / "tests/support/without_clock.sh").string();
}

// Starts a program in a new session, standard input from /dev/null and
// standard output and error to the given descriptors (-1: /dev/null), in
// directory dir. Returns its pid, or -1.
inline pid_t spawnDetached(const std::vector<std::string>& args, const std::filesystem::path& dir, int out,
                           int err) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(out >= 0 ? out : null, STDOUT_FILENO);
    ::dup2(err >= 0 ? err : null, STDERR_FILENO);
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    _exit(127);
}

// Stops a child by its pid: SIGTERM, then SIGKILL after grace.
inline void stopChild(pid_t pid, std::chrono::milliseconds grace = std::chrono::milliseconds(2000)) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    const auto end = UnattendedClock::now() + grace;
    int status = 0;
    while (UnattendedClock::now() < end) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return;
        ::usleep(20000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
}

// synclok-sim with the given options; device is empty when it named none.
struct Simulator {
    pid_t pid = -1;
    std::string device;
    ~Simulator() { stopChild(pid); }
};

inline void startSimulator(Simulator& sim, const std::filesystem::path& binary, std::vector<std::string> options) {
    int out[2];
    if (::pipe(out) != 0) return;
    options.insert(options.begin(), binary.string());
    sim.pid = spawnDetached(options, {}, out[1], -1);
    ::close(out[1]);
    const auto end = UnattendedClock::now() + std::chrono::seconds(10);
    char ch = 0;
    std::string line;
    while (UnattendedClock::now() < end) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        if (::read(out[0], &ch, 1) != 1 || ch == '\n') break;
        line += ch;
    }
    ::close(out[0]);
    if (ch == '\n') sim.device = line;
}

// One line synclok wrote to standard error, and when it arrived.
struct StampedLine {
    std::string text;
    UnattendedClock::time_point at;
};

struct UnattendedRun {
    int exitStatus = -1;  // -1: stopped at the limit, or no exit status
    double cpuSeconds = NAN;  // user and system time of the process (wait4), from its start
    std::string out;      // standard output
    std::vector<StampedLine> err;
    UnattendedClock::time_point started, ended;

    // When the first line holding text arrived; ended when none did.
    UnattendedClock::time_point lineAt(const std::string& text) const {
        for (const auto& l : err)
            if (l.text.find(text) != std::string::npos) return l.at;
        return ended;
    }
    bool hasLine(const std::string& text) const {
        for (const auto& l : err)
            if (l.text.find(text) != std::string::npos) return true;
        return false;
    }
};

// Runs the program to its end in dir with no terminal, reading both
// outputs as they come; stopped (exit status -1) after limit.
inline UnattendedRun runUnattended(const std::vector<std::string>& args, const std::filesystem::path& dir,
                                   std::chrono::seconds limit) {
    UnattendedRun run;
    int out[2], err[2];
    if (::pipe(out) != 0) return run;
    if (::pipe(err) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return run;
    }
    run.started = UnattendedClock::now();
    const pid_t pid = spawnDetached(args, dir, out[1], err[1]);
    ::close(out[1]);
    ::close(err[1]);
    const auto end = run.started + limit;
    std::string partial;
    bool outOpen = true, errOpen = true;
    char buffer[4096];
    while ((outOpen || errOpen) && UnattendedClock::now() < end) {
        pollfd p[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
        if (::poll(p, 2, 100) <= 0) continue;
        const auto at = UnattendedClock::now();
        if (p[0].revents) {
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0) outOpen = false;
            else run.out.append(buffer, static_cast<std::size_t>(n));
        }
        if (p[1].revents) {
            const ssize_t n = ::read(err[0], buffer, sizeof buffer);
            if (n <= 0) {
                errOpen = false;
                continue;
            }
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] != '\n') {
                    partial += buffer[i];
                    continue;
                }
                run.err.push_back({partial, at});
                partial.clear();
            }
        }
    }
    if (!partial.empty()) run.err.push_back({partial, UnattendedClock::now()});
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    if (outOpen || errOpen) {
        stopChild(pid);
    } else if (rusage usage{}; ::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) {
        run.exitStatus = WEXITSTATUS(status);
        run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    run.ended = UnattendedClock::now();
    return run;
}

}  // namespace synclok::bench
