// What the main screen costs while nobody touches it: the real program on
// the built-in simulator in an 80 x 25 pseudo-terminal, left alone for 10 s
// on its live clocks. Measured from outside: the child's CPU time, the
// bytes it writes to the terminal, and its resident memory; and, over the
// same window, the CPU of a bare 10 ms poll loop beside it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <thread>

#include "poll_loop.h"
#include "pty_child.h"
#include "screen_model.h"

namespace {

using namespace synclok::bench;
using namespace std::chrono_literals;

constexpr auto kIdleWindow = 10s;
// What the idle main screen cost before its waits lost their tick; a
// screen that stops drawing would pass it for nothing, so the window must
// also see the clock move.
constexpr double kCpuLimitPercent = 0.05;
constexpr double kBytesPerSecondLimit = 200;
constexpr double kRssLimitMiB = 10;
// 15 s for the main screen to appear, 1 s settling, the window, 7 s to exit.
constexpr int kBudgetSeconds = 45;

void BM_MainScreenIdle(benchmark::State& state) {
    for (auto _ : state) {
        ScratchDir dir;
        const PollLoop pollLoop;
        PtyChild child(synclokBinary(), {"--simulate"}, dir.path());
        if (!child.waitFor("24 Hour Format", Clock::now() + 15s)) {
            unmeasured(state, "the main screen did not appear within 15 s");
            return;
        }
        // Let the first full paint and the first clock ticks pass.
        child.pumpUntil(Clock::now() + 1s);

        ScreenModel screen;
        screen.feed(child.output());
        const std::string clockBefore = screen.text(3, 25, 8);
        const std::size_t fed = child.output().size();
        const std::uint64_t bytesBefore = child.bytesRead();
        const std::int64_t nsBefore = cpuNanos(child.pid());
        const std::int64_t ticksBefore = cpuTicks(child.pid());
        const PollLoopWindow pollWindow(pollLoop);
        const auto start = Clock::now();
        child.pumpUntil(start + kIdleWindow);
        const double pollPercent = pollWindow.percent();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const std::int64_t nsAfter = cpuNanos(child.pid());
        const std::int64_t ticksAfter = cpuTicks(child.pid());
        const std::uint64_t bytesAfter = child.bytesRead();
        const long rssKiB = statusKiB(child.pid(), "VmRSS");
        const long hwmKiB = statusKiB(child.pid(), "VmHWM");
        screen.feed(std::string_view(child.output()).substr(fed));
        const std::string clockAfter = screen.text(3, 25, 8);

        child.type("\x1b");
        const int status = child.finish(5s);

        const double cpuPercent = 100.0 * static_cast<double>(nsAfter - nsBefore) / 1e9 / seconds;
        const double tickPercent = 100.0 * static_cast<double>(ticksAfter - ticksBefore) / ticksPerSecond() / seconds;
        const double bytesPerSecond = static_cast<double>(bytesAfter - bytesBefore) / seconds;
        const double rssMiB = static_cast<double>(rssKiB) / 1024.0;

        state.counters["cpu_percent"] = cpuPercent;
        state.counters["cpu_percent_ticks"] = tickPercent;
        state.counters["tty_bytes_per_s"] = bytesPerSecond;
        state.counters["rss_MiB"] = rssMiB;
        state.counters["rss_peak_MiB"] = static_cast<double>(hwmKiB) / 1024.0;
        state.counters["window_s"] = seconds;

        std::printf("main screen idle over %.2f s: CPU %.3f %% of one core (ticks: %.2f %%), "
                    "%.1f bytes/s to the terminal, VmRSS %.2f MiB (peak %.2f MiB); exit status %d\n",
                    seconds, cpuPercent, tickPercent, bytesPerSecond, rssMiB, static_cast<double>(hwmKiB) / 1024.0,
                    WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        std::printf("the 24-hour clock read %s at the window's start and %s at its end\n", clockBefore.c_str(),
                    clockAfter.c_str());
        bool ok = verdict("main screen clock moved during the window", clockBefore + " -> " + clockAfter, "", "changed",
                          clockBefore != clockAfter);
        ok &= report("main screen idle CPU", cpuPercent, "% core", kCpuLimitPercent);
        ok &= report("main screen terminal output", bytesPerSecond, "bytes/s", kBytesPerSecondLimit);
        ok &= report("main screen resident memory", rssMiB, "MiB", kRssLimitMiB);
        std::printf("alongside: a bare 10 ms poll() loop on a pty used %.3f %% of one core\n", pollPercent);
        inform("bare 10 ms poll loop (reference)", pollPercent, "% core");
        if (pollPercent > 0) inform("main screen idle CPU / bare 10 ms poll loop", cpuPercent / pollPercent, "x");
        std::printf("main screen idle: %s\n", ok ? "PASS" : "FAIL");
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) unmeasured(state, "synclok did not exit 0 on Esc");
    }
}

BENCHMARK(BM_MainScreenIdle)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

SYNCLOK_BENCH_MAIN("main_screen_idle", kBudgetSeconds)
