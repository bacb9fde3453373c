// What a real chronyd makes of the program's feed: `synclok --no-screen
// --chrony-sock=SOCK --samples=10 A` against synclok-sim with a true time
// 0.250 s ahead of the system clock, on the ideal simulated line (no line
// delay, no jitter), one call after another, and after each call the 'Last
// sample' of the SOCK reference clock in `chronyc -c sources`. chronyd
// shows the local clock's offset, so the truth there is -0.250 s; the
// figure is how far chronyd's offset is from it.
//
// chronyd can never set this machine's clock here, exactly as in the
// real-daemon test: it runs with -x, under `capsh --drop=cap_sys_time`, and
// only after tests/daemon/chronyd_no_clock.sh has read from
// /proc/self/status, in that same process, that CAP_SYS_TIME is in none of
// its sets. Its configuration is private (no NTP or command port, its own
// sockets, pid and drift files in the scratch directory), and it is stopped
// by its pid. Without root, chronyd, chronyc or capsh the benchmark reports
// "not run" with the reason and exits 2. synclok only feeds: its clock is
// read and never set.
//
// Environment: SYNCLOK_BENCH_CHRONY_CALLS (default 3) calls. synclok is
// $SYNCLOK_BIN or the one next to this benchmark; synclok-sim is the one
// next to synclok.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"
#include "pty_child.h"
#include "settings/script_file.h"
#include "settings/settings.h"
#include "stats.h"
#include "unattended_run.h"

namespace {

namespace fs = std::filesystem;
namespace bench = synclok::bench;
using namespace std::chrono_literals;

constexpr double kTrueOffsetSeconds = 0.250;
constexpr double kLimitMs = 2;
// A call on a quick line (1 s ring, 1 s start): about 20 s; twice that.
constexpr int kCallLimitSeconds = 40;
constexpr int kCapSysTime = 25;

int plannedCalls() {
    const char* v = std::getenv("SYNCLOK_BENCH_CHRONY_CALLS");
    return std::max(1, v && *v ? std::atoi(v) : 3);
}

bool onPath(const std::string& name) {
    std::stringstream dirs(std::getenv("PATH") ? std::getenv("PATH") : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && ::access((fs::path(dir) / name).c_str(), X_OK) == 0) return true;
    return false;
}

// The hexadecimal value of a field of /proc/PID/status, or "".
std::string statusField(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) {
            std::istringstream rest(line.substr(field.size() + 1));
            std::string value;
            rest >> value;
            return value;
        }
    return {};
}

// The SOCK reference clock's 'Last sample' in seconds from chronyc's CSV
// (mode,state,name,stratum,poll,reach,lastrx,adjusted,...), its reach, and
// how many seconds ago that sample came (lastrx).
bool sockSample(const std::string& csv, double& offset, int& reach, double& agoSeconds) {
    std::istringstream lines(csv);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string v; std::getline(fields, v, ',');) f.push_back(v);
        if (f.size() < 8 || f[0] != "#" || f[2] != "SOCK") continue;
        reach = static_cast<int>(std::strtol(f[5].c_str(), nullptr, 8));
        agoSeconds = std::strtod(f[6].c_str(), nullptr);
        offset = std::strtod(f[7].c_str(), nullptr);
        return true;
    }
    return false;
}

int notRun(const std::string& why) {
    bench::unmeasured("chronyd SOCK offset: not run (" + why + ")");
    return bench::runStatus();
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = plannedCalls();
    bench::startRun(argc, argv, "chrony_offset", 30 + calls * kCallLimitSeconds);

    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (path + ":/usr/sbin:/sbin").c_str(), 1);
    if (::getuid() != 0) return notRun("needs root to start chronyd");
    for (const char* tool : {"chronyd", "chronyc", "capsh"})
        if (!onPath(tool)) return notRun(std::string(tool) + " not found: Debian packages chrony, libcap2-bin");
    const fs::path noClock = fs::path(SYNCLOK_SOURCE_DIR) / "tests/daemon/chronyd_no_clock.sh";
    if (!fs::exists(noClock)) return notRun(noClock.string() + " not found");
    const fs::path synclok = bench::synclokBinary();
    const fs::path simulator = synclok.parent_path() / "synclok-sim";
    if (!fs::exists(synclok) || !fs::exists(simulator)) return notRun("build synclok and synclok-sim first");

    const fs::path dir = bench::scratchRoot();
    ::chmod(dir.c_str(), 0700);
    const fs::path sock = dir / "refclock.sock", cmdsock = dir / "chronyd.sock", conf = dir / "chrony.conf";
    // noselect: with -x chronyd only pretends to correct the clock, but it
    // counts a selected source's offset as corrected, so later samples
    // would read near 0. Unselected, each shows the offset as measured.
    std::ofstream(conf) << "port 0\ncmdport 0\nbindcmdaddress " << cmdsock.string() << "\npidfile "
                        << (dir / "chronyd.pid").string() << "\ndriftfile " << (dir / "chronyd.drift").string()
                        << "\nrefclock SOCK " << sock.string() << " refid SOCK poll 2 filter 4 noselect\n";
    std::ofstream(dir / "KS360.DAT", std::ios::binary) << synclok::formatScriptFile(synclok::Settings{});

    // capsh execs the shell that runs chronyd_no_clock.sh, which execs
    // chronyd: one process, so its pid is chronyd's.
    const int log = ::open((dir / "chronyd.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t chronyd = bench::spawnDetached(
        {"capsh", "--drop=cap_sys_time", "--", noClock.string(), conf.string()}, dir, log, log);
    ::close(log);
    struct StopChronyd {
        pid_t pid;
        ~StopChronyd() { bench::stopChild(pid); }
    } stopChronyd{chronyd};
    for (int i = 0; i < 100 && !(fs::exists(sock) && fs::exists(cmdsock)); ++i) {
        int status = 0;
        if (::waitpid(chronyd, &status, WNOHANG) == chronyd) {
            stopChronyd.pid = -1;
            std::fprintf(stderr, "%s", fileText(dir / "chronyd.log").c_str());
            return notRun(WIFEXITED(status) && WEXITSTATUS(status) == 3 ? "CAP_SYS_TIME could not be dropped"
                                                                         : "chronyd did not start");
        }
        std::this_thread::sleep_for(100ms);
    }
    if (!fs::exists(sock) || !fs::exists(cmdsock)) return notRun("chronyd made no sockets in 10 s");
    // The daemon, read from outside: the same pid, and no CAP_SYS_TIME.
    const std::string eff = statusField(chronyd, "CapEff");
    if (std::stoi(fileText(dir / "chronyd.pid")) != chronyd || eff.empty() ||
        ((std::stoull(eff, nullptr, 16) >> kCapSysTime) & 1))
        return notRun("chronyd is not the process started, or has CAP_SYS_TIME");

    bench::Simulator sim;
    bench::startSimulator(sim, simulator,
                          {"--calls=" + std::to_string(calls), "--true-offset=" + std::to_string(kTrueOffsetSeconds),
                           "--ring-delay=1", "--service-start-delay=1"});
    if (sim.device.empty()) return notRun("synclok-sim named no device");
    std::fprintf(stderr, "chrony_offset: %d calls through %s to chronyd (pid %d, CapEff %s)\n", calls,
                 sim.device.c_str(), static_cast<int>(chronyd), eff.c_str());

    std::vector<double> errorMs;
    int stale = 0;
    for (int i = 0; i < calls; ++i) {
        const bench::UnattendedRun run = bench::runUnattended(
            {bench::withoutClock(), synclok.string(), "--no-screen", "--chrony-sock=" + sock.string(), "--samples=10",
             "--com1=" + sim.device, "--carrier=text", "A"},
            dir, std::chrono::seconds(kCallLimitSeconds));
        const bench::UnattendedRun sources =
            bench::runUnattended({"chronyc", "-c", "-h", cmdsock.string(), "sources"}, dir, 10s);
        double offset = NAN, ago = NAN;
        int reach = 0;
        const bool listed = sockSample(sources.out, offset, reach, ago);
        // The sample must be this call's: one that came before the call
        // began is the previous call's left over, and says nothing of this one.
        const double sinceStart = std::chrono::duration<double>(bench::UnattendedClock::now() - run.started).count();
        const bool fresh = listed && std::isfinite(ago) && ago <= sinceStart;
        std::fprintf(stderr, "  call %d: exit %d, %s  chronyd: %s  sample %.0f s ago, call began %.0f s ago: %s\n", i + 1,
                     run.exitStatus, run.out.empty() ? "no result line\n" : run.out.c_str(),
                     sources.out.empty() ? "no sources\n" : sources.out.c_str(), ago, sinceStart,
                     fresh ? "new" : "NOT NEW (left over from before the call)");
        if (!fresh) ++stale;
        if (run.exitStatus != 0 || !fresh || reach == 0) continue;
        errorMs.push_back(std::fabs(offset + kTrueOffsetSeconds) * 1e3);
    }

    bench::verdict("chronyd SOCK samples new after each call (lastrx since it began)",
                   std::to_string(calls - stale) + " of " + std::to_string(calls), "calls", "every call", stale == 0);
    bench::verdict("chronyd SOCK calls seen", std::to_string(errorMs.size()) + " of " + std::to_string(calls), "calls",
                   "every call", static_cast<int>(errorMs.size()) == calls);
    if (errorMs.empty()) {
        bench::unmeasured("chronyd SOCK offset: no call measured");
        return bench::runStatus();
    }
    const std::string name = errorMs.size() == 1 ? std::string("chronyd SOCK offset from truth")
                                                 : "chronyd SOCK offset from truth (worst of " +
                                                       std::to_string(errorMs.size()) + ")";
    bench::report(name, bench::worst(errorMs), "ms", kLimitMs);
    bench::inform("chronyd SOCK offset from truth (median)", bench::median(errorMs), "ms");
    return bench::runStatus();
}
