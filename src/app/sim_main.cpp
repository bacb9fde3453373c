// synclok-sim's entry point: a pseudo-terminal with the simulated modem and
// services behind it, for running the real program over a real tty.
//
// The first line on standard output is the device the program should open;
// after that the simulator runs until enough calls have ended or a
// termination signal comes. The signals are blocked except inside the
// bridge's wait, so one arriving at any other moment ends the next wait at
// once instead of being lost.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <sys/prctl.h>

#include "platform/option_table.h"
#include "platform/standard_output.h"
#include "settings/settings.h"
#include "sim/pty_bridge.h"
#include "sim/sim_options.h"

using namespace synclok;

namespace {

volatile std::sig_atomic_t gStop = 0;

void requestStop(int) { gStop = 1; }

// The longest a pass waits with nothing scheduled.
constexpr std::int64_t kIdleWaitMicros = 100'000;
// How long the pty stays after the last call for the program to read what
// that call sent last and close its side.
constexpr std::int64_t kLingerMicros = 2'000'000;

}  // namespace

int main(int argc, char** argv) {
    const SimCommandLine cl = parseSimCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!cl.error.empty()) {
        std::fputs(usageErrorText("synclok-sim", cl.error).c_str(), stderr);
        return 2;
    }
    if (cl.help || cl.version) {
        const std::string text = cl.help ? simUsage() : std::string("synclok-sim ") + SYNCLOK_VERSION + "\n";
        return writeStandardOutput("synclok-sim", text) ? 0 : 1;
    }

    std::FILE* log = nullptr;
    if (!cl.logPath.empty()) {
        log = std::fopen(cl.logPath.c_str(), "w");
        if (!log) {
            std::fprintf(stderr, "synclok-sim: %s: %s\n", cl.logPath.c_str(), std::strerror(errno));
            return 1;
        }
    }

    sigset_t stopSignals, waitMask;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);
    struct sigaction sa {};
    sa.sa_handler = requestStop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // Bytes are due at exact moments; the default 50 us of timer slack
    // would make every one of them late by that much.
    prctl(PR_SET_TIMERSLACK, 1UL);

    PseudoTerminal pty;
    try {
        pty = openPseudoTerminal();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "synclok-sim: %s\n", e.what());
        return 1;
    }
    const OffsetWorldTime world(static_cast<std::int64_t>(std::llround(cl.trueOffsetSeconds * 1e6)));
    PtyBridge bridge(pty.master, pty.slavePath, world);
    bridge.modem().faults = cl.faults;
    // The numbers synclok dials.
    const Settings settings;
    bridge.modem().setServices(settings.timeNumber, settings.infoNumber);
    if (log) {
        bridge.onWrite([log](const WrittenByte& w) {
            if (!w.onTimeSecond) return;
            std::fprintf(log, "%lld %lld %lld %lld\n", static_cast<long long>(*w.onTimeSecond),
                         static_cast<long long>(*w.markSentMicros), static_cast<long long>(w.realtimeNs),
                         static_cast<long long>(w.monotonicNs));
            std::fflush(log);
        });
    }

    std::printf("%s\n", pty.slavePath.c_str());
    std::fflush(stdout);

    while (!gStop && (cl.calls == 0 || bridge.callsCompleted() < cl.calls)) bridge.step(kIdleWaitMicros, &waitMask);
    // A call whose line dropped ends with NO CARRIER still on its way; the
    // pty closing under the program first would be a device gone instead.
    const std::int64_t lingerEnd = readClockMicros(CLOCK_MONOTONIC) + kLingerMicros;
    for (std::int64_t now = readClockMicros(CLOCK_MONOTONIC); !gStop && bridge.programPresent() && now < lingerEnd;
         now = readClockMicros(CLOCK_MONOTONIC))
        bridge.step(std::min(kIdleWaitMicros, lingerEnd - now), &waitMask);

    if (bridge.dropped() > 0) std::fprintf(stderr, "synclok-sim: %ld bytes dropped (nobody reading)\n", bridge.dropped());
    if (log) std::fclose(log);
    return 0;
}
