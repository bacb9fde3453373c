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
// Each figure's median and tail are printed; the tail (the 99th percentile
// over 100 samples or more, else the worst of them) has the target of one
// frame (20 ms). The exit status is 1 when a target is missed, 2 when a
// measurement could not be made.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>

#include "fake_modem.h"
#include "pty_child.h"
#include "screen_model.h"
#include "stats.h"

namespace {

using namespace synclok::bench;
using namespace std::chrono_literals;

constexpr double kTailLimitMs = 20;
constexpr int kSoundPresses = 40;
constexpr int kCapturePresses = 30;
constexpr int kBytes = 150;
// Received characters per line before a line end, so the terminal's text
// never wraps in the middle of a measurement.
constexpr int kBytesPerLine = 50;
// Fixed, so two runs press keys at the same moments.
constexpr unsigned kSeed = 20240611;
// The two runs take about a minute together; a press or byte that is never
// drawn costs 3 s more.
constexpr int kBudgetSeconds = 240;

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A figure's median and tail; its tail has the target. Fewer samples than
// events means some were never drawn: the measurement is incomplete.
void reportLatency(benchmark::State& state, const std::string& figure, const std::vector<double>& ms,
                   std::size_t events) {
    if (ms.size() < events) unmeasured(state, figure + ": " + std::to_string(events - ms.size()) + " of " +
                                                  std::to_string(events) + " never reached the screen");
    if (ms.empty()) return;
    const Tail t = tail(ms);
    std::printf("%s: %zu samples, min %.2f ms, median %.2f ms, %s %.2f ms, max %.2f ms\n", figure.c_str(), ms.size(),
                percentile(ms, 0), median(ms), t.name.c_str(), t.value, worst(ms));
    inform(figure + ", median", median(ms), "ms");
    report(figure + ", " + t.name, t.value, "ms", kTailLimitMs);
    state.counters[figure + " median ms"] = median(ms);
    state.counters[figure + " tail ms"] = t.value;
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
            unmeasured(state, "the main screen did not appear within 15 s");
            return;
        }
        screen.pass(1500ms);

        std::vector<double> seconds;
        std::string shownClock = screen.model().text(3, 25, 8);
        std::optional<int> lastSecond = secondOfHour(shownClock);
        int skipped = 0;
        screen.watch([&](const ScreenModel& m) {
            const std::string now = m.text(3, 25, 8);
            if (now == shownClock) return;
            shownClock = now;
            const auto n = secondOfHour(now);
            if (!n) return;
            // A second the clock never showed is a miss: it counts as a
            // second drawn too late to meet any target.
            if (lastSecond) {
                const int gap = ((*n - *lastSecond) % 3600 + 3600) % 3600;
                for (int i = 1; i < gap; ++i) seconds.push_back(INFINITY);
                skipped += std::max(0, gap - 1);
            }
            lastSecond = n;
            seconds.push_back(secondLatencyMs(*n, systemSecondOfHour()));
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
        reportLatency(state, "S key to screen", keys, kSoundPresses);
        std::printf("seconds the clock skipped: %d\n", skipped);
        reportLatency(state, "new second to screen", seconds, seconds.empty() ? 1 : seconds.size());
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
            unmeasured(state, "the main screen did not appear within 15 s");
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
            unmeasured(state, "the manual terminal did not open within 20 s");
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
        reportLatency(state, "Alt-C key to screen", keys, kCapturePresses);
        reportLatency(state, "received byte to screen", bytes, kBytes);
    }
}

BENCHMARK(BM_ManualTerminal)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

SYNCLOK_BENCH_MAIN("screen_latency", kBudgetSeconds)
