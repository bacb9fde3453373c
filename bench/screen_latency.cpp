// How soon a change reaches the screen: the real program in an 80 x 25
// pseudo-terminal, its output read back through a model of the terminal,
// each change timed from the event that made it to the moment its text is
// complete on the pty master.
//
// - key to screen: S on the main screen, until the sound line reads "0FF"
//   (or "ON " again); Alt-C in the manual terminal, until the status line
//   shows the new capture state. Keys come at random moments, so they fall
//   anywhere in the main screen's long waits.
// - second to screen: on the main screen, each new text of the 24-hour
//   clock against the moment that second began on the clock it shows. The
//   clocks show the time rounded to the nearest second, so second N begins
//   at N - 0.5 s; the latency is the arrival minus that.
// - byte to screen: single bytes put on the line by a fake modem while the
//   manual terminal runs, until each is drawn.
//
// The clock shown is the virtual one: --simulate without --sim-time starts
// it on the system time and paces it by the monotonic clock, so over the
// minute the benchmark runs it is the system clock to well within a
// millisecond, and time standards differ from UTC by whole hours only.
//
// Each figure's 50th and 99th percentile are printed; the 99th has the
// target of one frame (20 ms). The exit status is 1 when a target is
// missed or a measurement could not be made.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>

#include "fake_modem.h"
#include "pty_child.h"
#include "screen_model.h"

namespace {

using namespace synclok::bench;
using namespace std::chrono_literals;

constexpr double kP99LimitMs = 20;
constexpr int kSoundPresses = 40;
constexpr int kCapturePresses = 30;
constexpr int kBytes = 150;
// Received characters per line before a line end, so the terminal's text
// never wraps in the middle of a measurement.
constexpr int kBytesPerLine = 50;
// Fixed, so two runs press keys at the same moments.
constexpr unsigned kSeed = 20240611;

bool allMet = true;

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The nearest-rank percentile of sorted samples.
double percentile(const std::vector<double>& sorted, double p) {
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
    return sorted[std::min(sorted.size(), std::max<std::size_t>(rank, 1)) - 1];
}

void reportLatency(benchmark::State& state, const std::string& figure, std::vector<double> ms) {
    if (ms.empty()) {
        std::printf("RESULT|%s p99|-|ms|<= %g|FAIL\n", figure.c_str(), kP99LimitMs);
        allMet = false;
        return;
    }
    std::sort(ms.begin(), ms.end());
    const double p50 = percentile(ms, 50), p99 = percentile(ms, 99);
    std::printf("%s: %zu samples, min %.2f ms, p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", figure.c_str(), ms.size(),
                ms.front(), p50, p99, ms.back());
    std::printf("RESULT|%s p50|%.3f|ms|-|INFO\n", figure.c_str(), p50);
    allMet &= report((figure + " p99").c_str(), p99, "ms", kP99LimitMs);
    state.counters[figure + " p50 ms"] = p50;
    state.counters[figure + " p99 ms"] = p99;
}

// The child's screen as a terminal would show it, brought up to date as
// its output is read; a watcher sees every update the moment it arrives.
class WatchedScreen {
public:
    explicit WatchedScreen(PtyChild& child) : child_(child) {}

    const ScreenModel& model() const { return model_; }

    // Called after every update of the model, with the moment of the read.
    void watch(std::function<void(const ScreenModel&)> watcher) { watcher_ = std::move(watcher); }

    // Reads until done() holds after an update: the moment it first held,
    // or nothing at the deadline. extra (a fake modem) is served alongside.
    std::optional<Clock::time_point> until(const std::function<bool(const ScreenModel&)>& done,
                                           Clock::time_point deadline, FakeModem* modem = nullptr) {
        std::optional<Clock::time_point> at;
        auto check = [&] {
            update();
            if (done && done(model_)) at = Clock::now();
            return at.has_value();
        };
        if (check()) return at;
        child_.pumpUntil(deadline, check, modem ? modem->fd() : -1, [modem] { modem->serve(); });
        return at;
    }

    // Reads for a while, serving the modem if there is one.
    void pass(Clock::duration d, FakeModem* modem = nullptr) { until({}, Clock::now() + d, modem); }

private:
    void update() {
        const std::string& out = child_.output();
        if (out.size() == fed_) return;
        model_.feed(std::string_view(out).substr(fed_));
        fed_ = out.size();
        if (watcher_) watcher_(model_);
    }

    PtyChild& child_;
    ScreenModel model_;
    std::size_t fed_ = 0;
    std::function<void(const ScreenModel&)> watcher_;
};

// Seconds into the hour of a clock text "HH:MM:SS", or nothing.
std::optional<int> secondOfHour(const std::string& text) {
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return std::nullopt;
    for (int i : {0, 1, 3, 4, 6, 7})
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    return ((text[3] - '0') * 10 + (text[4] - '0')) * 60 + (text[6] - '0') * 10 + (text[7] - '0');
}

// The system time's seconds into the hour, fractional.
double systemSecondOfHour() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::fmod(std::chrono::duration<double>(now).count(), 3600.0);
}

// The latency of a clock showing second n (into the hour) from the moment
// that second began, n - 0.5 s; whole hours of time standard drop out.
double secondLatencyMs(int n, double arrivedSecondOfHour) {
    double d = std::fmod(arrivedSecondOfHour - (n - 0.5) + 3600.0 * 2, 3600.0);
    if (d >= 1800) d -= 3600;
    return d * 1000.0;
}

void BM_MainScreen(benchmark::State& state) {
    for (auto _ : state) {
        ScratchDir dir;
        PtyChild child(synclokBinary(), {"--simulate"}, dir.path());
        WatchedScreen screen(child);
        const auto shows = [](std::string text, int row, int column) {
            return [text, row, column](const ScreenModel& m) {
                return m.text(row, column, static_cast<int>(text.size())) == text;
            };
        };
        if (!screen.until(shows("24 Hour Format", 3, 10), Clock::now() + 15s)) {
            state.SkipWithError("the main screen did not appear within 15 s");
            allMet = false;
            return;
        }
        screen.pass(1500ms);

        std::vector<double> seconds;
        std::string shownClock = screen.model().text(3, 25, 8);
        screen.watch([&](const ScreenModel& m) {
            const std::string now = m.text(3, 25, 8);
            if (now == shownClock) return;
            shownClock = now;
            if (auto n = secondOfHour(now)) seconds.push_back(secondLatencyMs(*n, systemSecondOfHour()));
        });

        std::mt19937 random(kSeed);
        std::uniform_int_distribution<int> gapMs(40, 900);
        std::vector<double> keys;
        bool soundOn = true;
        for (int i = 0; i < kSoundPresses; ++i) {
            screen.pass(std::chrono::milliseconds(gapMs(random)));
            soundOn = !soundOn;
            const auto pressed = Clock::now();
            child.type("s");
            const auto drawn = screen.until(shows(soundOn ? "ON " : "0FF", 19, 56), pressed + 3s);
            if (!drawn) {
                std::printf("press %d of S: the sound line never changed\n", i + 1);
                break;
            }
            keys.push_back(millis(*drawn - pressed));
        }
        screen.watch({});

        child.type("\x1b");
        const int status = child.finish(5s);
        std::printf("main screen run: exit status %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        // The first second seen may have been drawn before the watch began.
        if (!seconds.empty()) seconds.erase(seconds.begin());
        reportLatency(state, "S key to screen", keys);
        reportLatency(state, "new second to screen", seconds);
        if (keys.size() != kSoundPresses) allMet = false;
    }
}

BENCHMARK(BM_MainScreen)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ManualTerminal(benchmark::State& state) {
    for (auto _ : state) {
        ScratchDir dir;
        FakeModem modem;
        PtyChild child(synclokBinary(), {"--com1=" + modem.path(), "--clock=virtual"}, dir.path());
        WatchedScreen screen(child);
        if (!screen.until([](const ScreenModel& m) { return m.text(3, 10, 14) == "24 Hour Format"; },
                          Clock::now() + 15s)) {
            state.SkipWithError("the main screen did not appear within 15 s");
            allMet = false;
            return;
        }
        screen.pass(500ms);
        child.type("m");
        const auto captureShows = [](bool on) {
            return [on](const ScreenModel& m) {
                return m.text(25, 26, 18) == (on ? " <Alt-C>apture On " : " <Alt-C>apture Off");
            };
        };
        // Two set-up commands, each answered at once, then the terminal.
        if (!screen.until(captureShows(false), Clock::now() + 20s, &modem)) {
            state.SkipWithError("the manual terminal did not open within 20 s");
            allMet = false;
            return;
        }
        screen.pass(500ms, &modem);

        std::mt19937 random(kSeed);
        std::uniform_int_distribution<int> gapMs(30, 400);
        std::vector<double> keys;
        bool captureOn = false;
        for (int i = 0; i < kCapturePresses; ++i) {
            screen.pass(std::chrono::milliseconds(gapMs(random)), &modem);
            captureOn = !captureOn;
            const auto pressed = Clock::now();
            child.type("\x1b" "c");
            const auto drawn = screen.until(captureShows(captureOn), pressed + 3s, &modem);
            if (!drawn) {
                std::printf("press %d of Alt-C: the status line never changed\n", i + 1);
                break;
            }
            keys.push_back(millis(*drawn - pressed));
        }
        // Capture is off again, so the close asks no question.

        std::vector<double> bytes;
        std::uniform_int_distribution<int> byteGapMs(10, 120);
        for (int i = 0; i < kBytes; ++i) {
            if (i > 0 && i % kBytesPerLine == 0) {
                modem.put("\r\n");
                screen.pass(200ms, &modem);
            }
            screen.pass(std::chrono::milliseconds(byteGapMs(random)), &modem);
            const char ch = static_cast<char>('a' + i % 26);
            const std::size_t from = screen.model().printed().size();
            const auto sent = Clock::now();
            modem.put(std::string_view(&ch, 1));
            const auto drawn = screen.until(
                [&](const ScreenModel& m) { return m.printed().find(ch, from) != std::string::npos; }, sent + 3s,
                &modem);
            if (!drawn) {
                std::printf("byte %d (%c) was never drawn\n", i + 1, ch);
                break;
            }
            bytes.push_back(millis(*drawn - sent));
        }

        child.type("\x1b");
        screen.until([](const ScreenModel& m) { return m.text(3, 10, 14) == "24 Hour Format"; }, Clock::now() + 15s,
                     &modem);
        child.type("\x1b");
        const int status = child.finish(5s);
        std::printf("manual terminal run: exit status %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        reportLatency(state, "Alt-C key to screen", keys);
        reportLatency(state, "received byte to screen", bytes);
        if (keys.size() != kCapturePresses || bytes.size() != kBytes) allMet = false;
    }
}

BENCHMARK(BM_ManualTerminal)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return allMet ? 0 : 1;
}
