// Every call and every unattended run ends by itself, on the simulated
// platform: a line that drips one byte a second or floods without a line
// end ends its call by the service's limit with nothing set; a NIST call
// that reaches its 40 s is judged on the marks it took, whether the program
// or the service ends it there; and a whole run with the worst inputs and
// every redial ends by the bound the manual gives.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "flow/run.h"
#include "modem/call_limits.h"
#include "service/service.h"
#include "shell/waits.h"
#include "support/sim_world.h"

namespace synclok {
namespace {

using testing::SimWorld;
using testing::utcMicros;

constexpr double kComputerOffsetSeconds = -2.3;

// The simulated loop, noting when the carrier first came up and when that
// call's carrier went (the program's hang-up or the service's).
class CarrierWatch : public SimLoop {
public:
    explicit CarrierWatch(SimWorld& w) : SimLoop(w.time, w.screen, w.port, w.keys), w_(w) {
        setLimitSeconds(SimWorld::kLimitSeconds);
    }
    void idleFor(std::int64_t maxMicros) override {
        SimLoop::idleFor(maxMicros);
        if (fell) return;
        bool carrier = false;
        try {
            carrier = w_.modem.isOpen() && w_.modem.carrier();
        } catch (...) {
        }
        if (!rose && carrier) rose = w_.time.nowMicros();
        if (rose && !carrier) fell = w_.time.nowMicros();
    }
    std::optional<std::int64_t> rose, fell;

private:
    SimWorld& w_;
};

// What the far end sends in place of its time code.
enum class Input { Drip, Flood, Silence };

const char* inputName(Input i) {
    switch (i) {
    case Input::Drip: return "drip";
    case Input::Flood: return "flood";
    case Input::Silence: return "silence";
    }
    return "?";
}

void inject(SimWorld& w, Input input) {
    switch (input) {
    case Input::Drip: w.modem.faults.endless = EndlessLine::Drip; break;
    case Input::Flood: w.modem.faults.endless = EndlessLine::Flood; break;
    case Input::Silence:
        w.modem.faults.time.silent = w.modem.faults.nist.silent = w.modem.faults.ptb.silent = true;
        break;
    }
}

// A run as an unattended one is made: the service, its kind and marks.
struct Mode {
    const char* name;
    const char* letters;
    bool query;
    int samples;
};
constexpr Mode kModes[] = {
    {"A", "A", false, 0},
    {"--query", "", true, 0},
    {"--samples=5", "A", false, 5},
};

struct Outcome {
    int status = -1;
    bool threw = false;
    std::optional<std::int64_t> carrierRose;
    std::int64_t callEndedAt = 0;  // the first call's carrier went, or the run ended
    std::int64_t endedAt = 0;
    std::int64_t startedAt = 0;
    bool clockSet = false;
    std::string result;
};

Outcome runUnattended(SimWorld& w, const Service& service, const Mode& mode, const std::string& extraLetters = "") {
    w.writeScriptFile();
    w.options.service = std::string(service.name);
    w.options.noScreen = true;
    w.options.query = mode.query;
    w.options.samples = mode.samples;
    w.options.commandLine = std::string(mode.letters) + extraLetters;
    CarrierWatch loop(w);
    Program& p = w.build({.loop = &loop});
    Outcome o;
    o.startedAt = w.time.nowMicros();
    try {
        o.status = run(p);
    } catch (const SimTimeLimit&) {
        o.threw = true;
    }
    o.endedAt = w.time.nowMicros();
    o.carrierRose = loop.rose;
    o.callEndedAt = loop.fell.value_or(o.endedAt);
    o.clockSet = p.state.timeSet.clockSet || w.utc.offsetMicros() != std::llround(kComputerOffsetSeconds * 1e6);
    o.result = p.shell.ending.resultLine();
    return o;
}

// A drip of one byte a second and a flood without line ends, for each
// service, set and measure: the call ends by the service's limit (then the
// hang-up's flush), the run fails and nothing is set.
TEST(CallDeadline, DripsAndFloodsEndTheirCallByTheServicesLimit) {
    for (const Service* service : allServices()) {
        for (Input input : {Input::Drip, Input::Flood}) {
            for (const Mode& mode : {kModes[0], kModes[1]}) {
                SCOPED_TRACE(std::string(service->name) + " " + inputName(input) + " " + mode.name);
                SimWorld w(utcMicros(1991, 6, 15, 15, 30, 0), kComputerOffsetSeconds);
                inject(w, input);
                const Outcome o = runUnattended(w, *service, mode);
                ASSERT_FALSE(o.threw) << "the run never ended";
                ASSERT_TRUE(o.carrierRose.has_value());
                const std::int64_t callMicros = o.endedAt - *o.carrierRose;
                EXPECT_LE(callMicros,
                          (service->callLimitSeconds + waits::kFlushWindow + waits::kFlushSettle) * kMicros);
                EXPECT_NE(o.status, 0) << o.result;
                EXPECT_FALSE(o.clockSet);
            }
        }
    }
}

// A NIST call whose marks are still coming at 40 s: the program hangs up
// then, or the service drops the carrier at its limit first, and the marks
// taken are judged as those of a call that ended normally. A carrier lost
// long before the limit is a broken call, as before.
TEST(CallDeadline, ANistCallReachingItsLimitIsJudgedOnTheMarksItTook) {
    const struct {
        const char* name;
        bool query;
        std::optional<std::int64_t> serviceLimitMicros;  // from the service's answer, 3 s after the connect
        std::optional<std::int64_t> carrierLostAfter;     // from the connect
        int status;
    } cases[] = {
        {"the program hangs up at 40 s, a query", true, kNistCallLimitMicros, std::nullopt, 0},
        {"the program hangs up at 40 s, a set", false, kNistCallLimitMicros, std::nullopt, 0},
        {"the service drops the call at its limit", true, 36'500'000, std::nullopt, 0},
        {"the carrier lost at 25 s", true, std::nullopt, 25'000'000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimWorld w(utcMicros(1991, 6, 15, 15, 30, 0), kComputerOffsetSeconds);
        // The line delay is measured late: until then the marks are
        // assumed, and twenty measured ones cannot all come in 40 s.
        w.modem.faults.nist.ignoredEchoes = 18;
        w.modem.faults.nist.callLimitMicros = c.serviceLimitMicros;
        w.modem.faults.carrierLostAfter = c.carrierLostAfter;
        const Outcome o = runUnattended(w, nistService(), {"", c.query ? "" : "A", c.query, 20});
        ASSERT_FALSE(o.threw) << "the run never ended";
        ASSERT_TRUE(o.carrierRose.has_value());
        EXPECT_EQ(o.status, c.status) << o.result;
        const RunResult& r = w.program->shell.ending.result;
        if (c.status != 0) {
            EXPECT_FALSE(o.clockSet);
            EXPECT_FALSE(r.offsetSeconds.has_value());
            continue;
        }
        // Ended at the limit, with fewer marks than asked, measured ones.
        EXPECT_LE(o.callEndedAt - *o.carrierRose, nistService().callLimitSeconds * kMicros + 100'000);
        ASSERT_TRUE(r.marks.has_value());
        EXPECT_LT(*r.marks, 20);
        EXPECT_GE(*r.marks, 11);
        EXPECT_EQ(r.calibrated, true);
        ASSERT_TRUE(r.offsetSeconds.has_value());
        EXPECT_NEAR(*r.offsetSeconds, -kComputerOffsetSeconds, 0.002);
        EXPECT_EQ(o.clockSet, !c.query);
    }
}

// The worst inputs with every redial (R: eleven tries), for each service
// and for a set, a query and --samples: the whole run ends by the bound the
// manual gives, having set nothing.
TEST(CallDeadline, AWholeUnattendedRunEndsByItsBound) {
    // The figures of a try the manual gives.
    EXPECT_EQ(tryBoundSeconds(nistService()), 206);
    EXPECT_EQ(tryBoundSeconds(usnoService()), 256);
    EXPECT_EQ(tryBoundSeconds(ptbService()), 256);
    for (const Service* service : allServices()) {
        for (Input input : {Input::Drip, Input::Flood, Input::Silence}) {
            for (const Mode& mode : kModes) {
                SCOPED_TRACE(std::string(service->name) + " " + inputName(input) + " " + mode.name);
                SimWorld w(utcMicros(1991, 6, 15, 15, 30, 0), kComputerOffsetSeconds);
                inject(w, input);
                const Outcome o = runUnattended(w, *service, mode, " R");
                ASSERT_FALSE(o.threw) << "the run never ended";
                const int marks = mode.samples > 0 ? mode.samples : mode.query ? 10 : 1;
                EXPECT_LE(o.endedAt - o.startedAt, unattendedRunBoundSeconds(*service, 11, marks) * kMicros);
                EXPECT_NE(o.status, 0) << o.result;
                EXPECT_FALSE(o.clockSet);
            }
        }
    }
}

}  // namespace
}  // namespace synclok
