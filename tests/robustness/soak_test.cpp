// A thousand calls in a row in one Program on fake time, each with a fault
// drawn at random from those that do not count toward the fatal notice:
// every call must end where its fault sends it, and the program must not
// grow in memory, descriptors or stack from call to call. The seed is
// printed on failure; SYNCLOK_SOAK_SEED replays another.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "flow/program.h"
#include "flow/run.h"
#include "platform/event_loop.h"
#include "platform/speaker.h"
#include "sim/sim_loop.h"
#include "support/sim_world.h"

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime, whose allocator malloc's own statistics do
// not see; declared here as g++ ships no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace synclok {
namespace {

using testing::SimWorld;

constexpr int kCalls = 1000;
constexpr int kSteadyFromCall = 100;
constexpr std::uint32_t kDefaultSeed = 360'1991;
// A pass of the loop moves fake time on by at most this much: coarser than
// the simulated loop's 10 ms, so a thousand calls stay quick, and still far
// below the program's whole-second windows.
constexpr std::int64_t kStep = 50'000;
// No call of the soak comes near this; one that does has hung.
constexpr std::int64_t kCallLimit = 15 * 60 * kMicros;

// The soak's faults, and the text each call must show as its outcome.
enum class Kind { Good, Noise, BadLines, CtrlZ, ServiceSilent, CarrierLost, Busy, NoCarrier, LeapSecond, Year2100,
                  NoDialEcho, InfoCall };

struct KindInfo {
    Kind kind;
    const char* name;
    int weight;
    int outcome;  // index into kOutcomes
};

constexpr std::array<const char*, 6> kOutcomes{
    "Computer date set to:",
    "Time Signal NOT Received",
    "Unable to Complete Call",
    "Time or Date Formulation Failed due to incorrect data",
    "Modem not Responding",
    "<Esc> to Close Terminal",
};

constexpr std::array<KindInfo, 12> kKinds{{
    {Kind::Good, "good call", 30, 0},
    {Kind::Noise, "noise bytes", 10, 1},  // the noise runs into every on-time mark
    {Kind::BadLines, "bad lines", 10, 0},
    {Kind::CtrlZ, "Ctrl-Z", 10, 0},
    {Kind::ServiceSilent, "service silent", 5, 1},
    {Kind::CarrierLost, "carrier lost", 5, 1},
    {Kind::Busy, "busy", 4, 2},
    {Kind::NoCarrier, "no carrier", 4, 2},
    {Kind::LeapSecond, "23:59:60", 5, 0},  // the next second's line serves
    {Kind::Year2100, "year 2100", 5, 3},
    {Kind::NoDialEcho, "no dial echo", 5, 4},
    {Kind::InfoCall, "information call", 7, 5},
}};

void applyFault(SimModem::Faults& f, Kind kind, std::uint32_t salt) {
    f = SimModem::Faults{};
    switch (kind) {
    case Kind::Good: break;
    case Kind::Noise:
        f.time.noisePerSecond = 1 + static_cast<int>(salt % 90);
        f.time.noiseSeed = salt | 1;
        break;
    case Kind::BadLines: f.time.badLines = {0, 2}; break;
    case Kind::CtrlZ: f.time.ctrlZAfterLine = static_cast<int>(salt % 2); break;
    case Kind::ServiceSilent: f.time.silent = true; break;
    case Kind::CarrierLost: break;  // armed once the dial is under way
    case Kind::Busy: f.busy = true; break;
    case Kind::NoCarrier: f.neverConnects = true; break;
    case Kind::LeapSecond: f.time.leapSecondLine = true; break;
    case Kind::Year2100: f.time.yearOverride = 2100; break;
    case Kind::NoDialEcho: f.noDialEcho = true; break;
    case Kind::InfoCall: break;
    }
}

std::size_t liveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

int openDescriptors() {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++n;
    }
    return n;
}

struct Figures {
    std::size_t heap = 0;
    int descriptors = 0;
};

// The fake-time loop of the soak. It plays the user: it starts the next
// call from the main screen, answers every "press a key" prompt, closes the
// terminal of an information call, and notes which outcome each call showed.
class SoakLoop : public EventLoop {
public:
    SoakLoop(SimWorld& w, std::uint32_t seed) : w_(w), rng_(seed) {}

    void idleFor(std::int64_t maxMicros) override {
        const std::int64_t now = w_.time.nowMicros();
        if (callStarted_ >= 0 && now - callStarted_ > kCallLimit)
            throw SimTimeLimit("call " + std::to_string(calls_) + " never ended");
        noteStack();
        std::int64_t next = now + std::min<std::int64_t>(std::max<std::int64_t>(maxMicros, 1), kStep);
        if (auto e = w_.port.nextEvent()) next = std::min(next, std::max(*e, now + 1));
        w_.time.advanceTo(next);
        w_.port.pump();
        if (w_.screen.generation() != seenGeneration_ || terminalOpenedAt_ >= 0) react();
        seenGeneration_ = w_.screen.generation();
    }

    // The trap of the program being played, whose failure count must stay 0.
    void watchTrap(const ErrorTrap& trap) { trap_ = &trap; }
    int calls() const { return calls_; }
    const char* currentKind() const { return kKinds[current_].name; }
    const std::vector<std::string>& mismatches() const { return mismatches_; }
    std::array<int, kKinds.size()> drawn{};
    Figures atSteady, atEnd;
    std::uintptr_t stackLow = UINTPTR_MAX, stackHigh = 0;

private:
    bool shows(const char* text) const { return w_.screen.contains(text); }
    void press(std::string key) { w_.screen.pushKey(std::move(key)); }

    void noteStack() {
        if (calls_ < 10) return;  // the first calls reach the deepest paths
        const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
        stackLow = std::min(stackLow, here);
        stackHigh = std::max(stackHigh, here);
    }

    void react() {
        if (w_.screen.keyWaiting()) return;  // the program has not read the last key yet
        for (std::size_t i = 0; i < kOutcomes.size(); ++i)
            if (shows(kOutcomes[i])) seen_ |= 1u << i;
        if (shows("Today is")) return mainScreen();
        // The loss counts from the connect of the call in progress; armed any
        // earlier it would also end a call that an earlier one left
        // connected. It falls inside the service's greeting, after the
        // dialogue has taken the call and before any time line.
        if (kKinds[current_].kind == Kind::CarrierLost && !w_.modem.faults.carrierLostAfter &&
            shows("Dialing U.S. Naval Observatory"))
            w_.modem.faults.carrierLostAfter = 3'100'000;
        if (shows("Press any key to continue..") || shows("Disconnected - Press any key to Continue") ||
            shows("Press any key to Resume"))
            return press("x");
        if (shows("(Y/N)")) return press(calls_ % 2 ? "Y" : "N");
        if (shows("<Esc> to Close Terminal")) {
            // Type a command so the service answers into the capture, then close.
            const std::int64_t now = w_.time.nowMicros();
            if (terminalOpenedAt_ < 0) {
                terminalOpenedAt_ = now;
                for (const char* k : {"T", "I", "M", "E", "\r"}) press(k);
            } else if (now - terminalOpenedAt_ > 3 * kMicros) {
                terminalOpenedAt_ = -1;
                press("\x1b");
            }
        }
    }

    void mainScreen() {
        if (calls_ > 0) checkOutcome();
        if (calls_ == kSteadyFromCall) atSteady = {liveHeapBytes(), openDescriptors()};
        if (calls_ == kCalls) {
            atEnd = {liveHeapBytes(), openDescriptors()};
            callStarted_ = -1;
            return press("\x1b");
        }
        // The modem keeps every byte written for tests to read; the soak
        // reads none, so it does not let that record grow.
        w_.modem.clearSent();
        int pick = std::uniform_int_distribution<int>(0, totalWeight() - 1)(rng_);
        std::size_t k = 0;
        while (pick >= kKinds[k].weight) pick -= kKinds[k++].weight;
        current_ = k;
        ++drawn[k];
        applyFault(w_.modem.faults, kKinds[k].kind, static_cast<std::uint32_t>(rng_()));
        seen_ = 0;
        callStarted_ = w_.time.nowMicros();
        ++calls_;
        press(kKinds[k].kind == Kind::InfoCall ? "G" : "A");
    }

    void checkOutcome() {
        const unsigned want = 1u << kKinds[current_].outcome;
        if (trap_ && trap_->deviceFailures() != 0 && mismatches_.empty())
            mismatches_.push_back("call " + std::to_string(calls_) + " (" + kKinds[current_].name +
                                  ") counted a device failure");
        if (seen_ == want) return;
        std::string got;
        for (std::size_t i = 0; i < kOutcomes.size(); ++i)
            if (seen_ & (1u << i)) got += std::string(got.empty() ? "" : ", ") + kOutcomes[i];
        mismatches_.push_back("call " + std::to_string(calls_) + " (" + kKinds[current_].name + "): wanted \"" +
                              kOutcomes[kKinds[current_].outcome] + "\", saw {" + got + "}");
    }

    static int totalWeight() {
        int sum = 0;
        for (const auto& k : kKinds) sum += k.weight;
        return sum;
    }

    SimWorld& w_;
    std::mt19937 rng_;
    int calls_ = 0;
    std::size_t current_ = 0;
    unsigned seen_ = 0;
    std::int64_t callStarted_ = -1;
    std::int64_t terminalOpenedAt_ = -1;
    std::uint64_t seenGeneration_ = ~std::uint64_t{0};
    std::vector<std::string> mismatches_;
    const ErrorTrap* trap_ = nullptr;
};

std::uint32_t soakSeed() {
    const char* text = std::getenv("SYNCLOK_SOAK_SEED");
    return text ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : kDefaultSeed;
}

TEST(SoakTest, ThousandCallsWithRandomFaultsInOneProgram) {
    const std::uint32_t seed = soakSeed();
    SCOPED_TRACE("SYNCLOK_SOAK_SEED=" + std::to_string(seed));
    SimWorld w;
    w.writeScriptFile();
    SoakLoop loop(w, seed);
    SilentSpeaker speaker;  // a recording one would keep every tone of a thousand calls
    Program& p = w.build({.loop = &loop, .speaker = &speaker});
    loop.watchTrap(p.shell.trap);

    int status = -1;
    ASSERT_NO_THROW(status = run(p)) << "after " << loop.calls() << " calls";
    EXPECT_EQ(status, 0) << "ended in call " << loop.calls() << " (" << loop.currentKind() << ")";
    EXPECT_EQ(loop.calls(), kCalls);
    EXPECT_EQ(p.shell.trap.deviceFailures(), 0);
    EXPECT_FALSE(w.modem.isOpen());
    EXPECT_TRUE(loop.mismatches().empty()) << loop.mismatches().size() << " calls ended elsewhere; first: "
                                           << (loop.mismatches().empty() ? "" : loop.mismatches().front());
    for (std::size_t k = 0; k < kKinds.size(); ++k) EXPECT_GT(loop.drawn[k], 0) << kKinds[k].name;

    const long growth = static_cast<long>(loop.atEnd.heap) - static_cast<long>(loop.atSteady.heap);
    std::printf("[ soak     ] seed %u: heap %zu -> %zu bytes (%+ld), descriptors %d -> %d, stack band %zu bytes, "
                "%.0f s of fake time\n",
                seed, loop.atSteady.heap, loop.atEnd.heap, growth, loop.atSteady.descriptors,
                loop.atEnd.descriptors, static_cast<std::size_t>(loop.stackHigh - loop.stackLow),
                static_cast<double>(w.time.nowMicros() - testing::utcMicros(1991, 6, 15, 15, 30, 0)) / kMicros);
    // Nine hundred calls may leave a little behind in reused buffers, not a
    // per-call amount.
    EXPECT_LT(growth, 64 * 1024);
    EXPECT_EQ(loop.atEnd.descriptors, loop.atSteady.descriptors);
    EXPECT_LT(loop.stackHigh - loop.stackLow, 64u * 1024u);
}

}  // namespace
}  // namespace synclok
