// What a minute's wait for carrier costs: the real program dials through a
// real pseudo-terminal to a fake modem that answers the set-up, echoes the
// dial command and then never connects. A pty has no modem lines, so the
// carrier stays absent and the wait runs its whole minute; the child's CPU
// time is measured from the dial echo to the "Unable to Complete Call"
// notice, beside a bare 10 ms poll loop over the same minute.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>

#include "fake_modem.h"
#include "poll_loop.h"
#include "pty_child.h"

namespace {

using namespace synclok::bench;
using namespace std::chrono_literals;

constexpr double kCpuLimitPercent = 0.5;
// The wait is 60 s; a little more covers the notice being drawn.
constexpr auto kCarrierWaitLimit = 62s;
// 15 s for the main screen, 30 s to the dial, the wait, 10 s of notice, 7 s to exit.
constexpr int kBudgetSeconds = 130;

void BM_CarrierWait(benchmark::State& state) {
    for (auto _ : state) {
        ScratchDir dir;
        FakeModem modem;
        const PollLoop pollLoop;
        std::optional<PollLoopWindow> pollWindow;
        PtyChild child(synclokBinary(), {"--com1=" + modem.path(), "--clock=virtual"}, dir.path());
        if (!child.waitFor("24 Hour Format", Clock::now() + 15s)) {
            unmeasured(state, "the main screen did not appear within 15 s");
            return;
        }
        child.pumpUntil(Clock::now() + 500ms);
        child.type("A");

        std::optional<Clock::time_point> dialAt;
        std::int64_t nsAtDial = -1;
        std::size_t outputAtDial = 0;
        auto onDial = [&] {
            dialAt = Clock::now();
            nsAtDial = cpuNanos(child.pid());
            outputAtDial = child.output().size();
            pollWindow.emplace(pollLoop);
        };
        auto serve = [&] { modem.serve(onDial); };

        // Set-up takes two commands of about 2 s each before the dial.
        child.pumpUntil(Clock::now() + 30s, [&] { return dialAt.has_value(); }, modem.fd(), serve);
        if (!dialAt) {
            unmeasured(state, "the program never dialed");
            return;
        }
        const char* notice = "Unable to Complete Call";
        const bool noticeSeen = [&] {
            auto seen = [&] { return child.output().find(notice, outputAtDial) != std::string::npos; };
            child.pumpUntil(*dialAt + kCarrierWaitLimit, seen, modem.fd(), serve);
            return seen();
        }();
        const auto endAt = Clock::now();
        const std::int64_t nsAtEnd = cpuNanos(child.pid());
        const double pollPercent = pollWindow->percent();
        const long rssKiB = statusKiB(child.pid(), "VmRSS");

        // The notice stays 5 s, then the main screen comes back for the Esc.
        const std::size_t outputAtEnd = child.output().size();
        child.pumpUntil(Clock::now() + 10s,
                        [&] { return child.output().find("24 Hour Format", outputAtEnd) != std::string::npos; },
                        modem.fd(), serve);
        child.type("\x1b");
        const int status = child.finish(5s);

        const double seconds = std::chrono::duration<double>(endAt - *dialAt).count();
        const double cpuPercent = 100.0 * static_cast<double>(nsAtEnd - nsAtDial) / 1e9 / seconds;
        state.counters["cpu_percent"] = cpuPercent;
        state.counters["wait_s"] = seconds;
        state.counters["rss_MiB"] = static_cast<double>(rssKiB) / 1024.0;

        std::printf("carrier wait on %s (dialed \"%s\"): %.2f s until %s, CPU %.3f %% of one core, "
                    "VmRSS %.2f MiB; exit status %d\n",
                    modem.path().c_str(), modem.dialed().c_str(), seconds,
                    noticeSeen ? "the notice" : "the time limit (no notice seen)", cpuPercent,
                    static_cast<double>(rssKiB) / 1024.0, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        const bool ok = report("carrier wait CPU", cpuPercent, "% core", kCpuLimitPercent) && noticeSeen;
        std::printf("alongside: a bare 10 ms poll() loop on a pty used %.3f %% of one core\n", pollPercent);
        inform("bare 10 ms poll loop over the wait (reference)", pollPercent, "% core");
        if (pollPercent > 0) inform("carrier wait CPU / bare 10 ms poll loop", cpuPercent / pollPercent, "x");
        std::printf("carrier wait: %s\n", ok ? "PASS" : "FAIL");
        if (!noticeSeen) unmeasured(state, "no \"Unable to Complete Call\" within 62 s of the dial");
    }
}

BENCHMARK(BM_CarrierWait)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

SYNCLOK_BENCH_MAIN("carrier_wait", kBudgetSeconds)
