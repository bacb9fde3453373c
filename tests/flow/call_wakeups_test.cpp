// A call waits on the line, not on a tick: the simulated loop wakes for
// the bytes that come and for the deadlines of the waits, so a whole call
// costs about one pass a byte and a few a second, where a fixed 10 ms
// poll would add a hundred passes a second to every wait.
#include <gtest/gtest.h>

#include <string>

#include "flow/run.h"
#include "support/sim_world.h"

namespace synclok {
namespace {

using testing::SimWorld;

// The simulated modem, with the bytes the program took from it counted.
class CountingPort final : public SerialPort {
public:
    explicit CountingPort(SerialPort& inner) : inner_(inner) {}
    void open(const std::string& device, const LineParameters& params) override { inner_.open(device, params); }
    void close() override { inner_.close(); }
    bool isOpen() const override { return inner_.isOpen(); }
    std::size_t waiting() override { return inner_.waiting(); }
    std::uint8_t readByte() override {
        ++taken;
        return inner_.readByte();
    }
    ByteTime lastByteTime() const override { return inner_.lastByteTime(); }
    void write(std::string_view bytes) override { inner_.write(bytes); }
    bool carrier() override { return inner_.carrier(); }
    void pump() override { inner_.pump(); }
    std::optional<std::int64_t> nextEvent() const override { return inner_.nextEvent(); }
    long taken = 0;

private:
    SerialPort& inner_;
};

struct CallCase {
    const char* name;
    const char* service;  // empty: the Naval Observatory
    bool carrierFromText;
    bool noScreen;
};

constexpr CallCase kCalls[] = {
    {"observatory query, screen", "", false, false},
    {"observatory query, no screen, carrier from text", "", true, true},
    {"NIST query, no screen", "nist", true, true},
};

// Passes beyond one a byte: the waits' own deadlines (a second at most
// each), the screen's clock (twice a second) and the carrier polled from
// the modem line while it rings.
TEST(CallWakeups, AQueryWakesForItsBytesAndDeadlinesOnly) {
    for (const CallCase& c : kCalls) {
        SimWorld w(testing::utcMicros(1991, 6, 15, 15, 30, 0), -0.25);
        w.writeScriptFile();
        w.options.query = true;
        w.options.service = c.service;
        w.options.carrierFromText = c.carrierFromText;
        w.options.noScreen = c.noScreen;
        CountingPort port(w.modem);
        SimLoop loop(w.time, w.screen, port, w.keys);
        w.options.commandLine = "";
        const std::int64_t start = w.time.nowMicros();
        Program& p = w.build({&port, &loop});
        ASSERT_EQ(synclok::run(p), 0) << c.name << ": " << p.shell.ending.resultLine();
        const double seconds = static_cast<double>(w.time.nowMicros() - start) / kMicros;
        const double extra = static_cast<double>(loop.passes() - port.taken) / seconds;
        EXPECT_LT(extra, c.carrierFromText ? 3.0 : 8.0)
            << c.name << ": " << loop.passes() << " passes for " << port.taken << " bytes over " << seconds << " s";
    }
}

}  // namespace
}  // namespace synclok
