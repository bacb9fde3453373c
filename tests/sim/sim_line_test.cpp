// The simulated telephone line, checked exactly on fake time: bytes paced
// at the port's speed and framing, speeds a service does not answer, the
// line's delay and jitter both ways (never before CONNECT, never
// reordered), and each mark's moment as the truth log records it.
#include "sim/sim_modem.h"

#include <gtest/gtest.h>

#include <set>

#include "support/sim_rig.h"

namespace synclok {
namespace {

using testing::kChar;
using testing::kSecond;
using testing::SimRig;

constexpr const char* kTimeNumber = "7621594";
constexpr const char* kNistDial = "13034944774";

struct PacingCase {
    const char* name;
    LineParameters params;
    std::int64_t charMicros;
};

void PrintTo(const PacingCase& c, std::ostream* os) { *os << c.name; }

class SimLinePacing : public ::testing::TestWithParam<PacingCase> {};

TEST_P(SimLinePacing, BytesOneCharacterOfThePortApart) {
    SimRig rig;
    rig.modem.open("/dev/ttyS0", GetParam().params);
    const std::int64_t sentAt = rig.now();
    rig.send("ATZ\r");
    rig.runFor(kSecond);
    ASSERT_EQ(rig.text(), "ATZ\r\r\nOK\r\n");
    for (std::size_t i = 0; i < rig.got.size(); ++i)
        EXPECT_EQ(rig.got[i].at, sentAt + static_cast<std::int64_t>(i + 1) * GetParam().charMicros) << i;
}

const PacingCase kPacingCases[] = {
    {"At1200_7E1", {1200, 'E', 7, 1}, 8333},
    {"At2400_8E1", {2400, 'E', 8, 1}, 4583},  // eleven bits
    {"At9600_8N1", {9600, 'N', 8, 1}, 1041},
    {"At300_8N2", {300, 'N', 8, 2}, 36666},
};

INSTANTIATE_TEST_SUITE_P(Speeds, SimLinePacing, ::testing::ValuesIn(kPacingCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct AnswerCase {
    const char* name;
    int baud;
    const char* number;
    bool answers;
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class SimLineAnswers : public ::testing::TestWithParam<AnswerCase> {};

// CONNECT names the port's speed either way; a service that does not
// answer at it leaves the line silent, and the modem gives up 5 s later.
TEST_P(SimLineAnswers, OnlyAtTheServicesSpeeds) {
    const auto& c = GetParam();
    SimRig rig;
    rig.modem.open("/dev/ttyS0", LineParameters{c.baud, 'N', 8, 1});
    rig.modem.faults.ringDelay = kSecond;
    const std::int64_t dialAt = rig.now();
    const std::string dial = std::string("ATDT") + c.number + "\r";
    rig.send(dial);
    rig.runUntil(dialAt + 2 * kSecond);
    // At 300 bit/s a Hayes modem says plain CONNECT.
    const std::string connect = c.baud == 300 ? "\r\nCONNECT\r\n" : "\r\nCONNECT " + std::to_string(c.baud) + "\r\n";
    EXPECT_EQ(rig.text(dial.size()), connect);
    EXPECT_TRUE(rig.modem.carrier());
    rig.runUntil(dialAt + 6 * kSecond - 1);
    EXPECT_EQ(rig.modem.carrier(), true);
    rig.runUntil(dialAt + 6 * kSecond + kSecond / 2);
    EXPECT_EQ(rig.modem.carrier(), c.answers);
    if (!c.answers) {
        EXPECT_EQ(rig.text(dial.size()), connect + "\r\nNO CARRIER\r\n");
        EXPECT_EQ(rig.got[dial.size() + connect.size()].at, dialAt + 6 * kSecond + rig.modem.charMicros());
    } else {
        EXPECT_GT(rig.text().size(), dial.size() + connect.size() + 20);
    }
}

const AnswerCase kAnswerCases[] = {
    {"Observatory1200", 1200, kTimeNumber, true},
    {"Observatory2400", 2400, kTimeNumber, false},
    {"Nist1200", 1200, kNistDial, true},
    {"Nist9600", 9600, kNistDial, true},
    {"Nist300", 300, kNistDial, false},
    {"Nist19200", 19200, kNistDial, false},
};

INSTANTIATE_TEST_SUITE_P(Speeds, SimLineAnswers, ::testing::ValuesIn(kAnswerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SimLine, NistIsReachedWithAPrefixOrWithoutTheLeadingOne) {
    for (const char* dialled : {"13034944774", "9,13034944774", "3034944774"}) {
        SCOPED_TRACE(dialled);
        SimRig rig;
        rig.open();
        rig.connectTo(dialled);
        EXPECT_NE(dynamic_cast<const NistService*>(rig.modem.service()), nullptr);
    }
    SimRig rig;
    rig.open();
    rig.connectTo("4944774");  // the local number alone is somebody else
    EXPECT_EQ(rig.modem.service(), nullptr);
}

// A call on a line of the given delay and jitter; records the marks and
// what the time service receives.
struct DelayedCall {
    DelayedCall() {
        rig.modem.onMark([this](const ArrivedMark& m) { marks.push_back(m); });
        rig.open();
    }
    std::int64_t call(std::int64_t delay, std::int64_t jitter, std::uint32_t seed = 1, int seconds = 8) {
        rig.modem.faults.lineDelay = delay;
        rig.modem.faults.jitter = jitter;
        rig.modem.faults.jitterSeed = seed;
        const std::int64_t connectAt = rig.connectTo(kTimeNumber);
        rig.runFor(seconds * kSecond);
        return connectAt;
    }
    // Indices of the '*' that open each second's on-time line.
    std::vector<std::size_t> stars() const {
        std::vector<std::size_t> out;
        const std::string all = rig.text();
        for (std::size_t i = all.find("*\r\n"); i != std::string::npos; i = all.find("*\r\n", i + 1)) out.push_back(i);
        return out;
    }
    SimRig rig;
    std::vector<ArrivedMark> marks;
};

class SimLineDelay : public ::testing::Test, protected DelayedCall {};

TEST_F(SimLineDelay, CommandsAndConnectAreNotDelayedTheServiceIs) {
    const std::int64_t connectAt = call(40'000, 0);
    const long connect = rig.find("\r\nCONNECT 1200\r\n");
    ASSERT_GE(connect, 0);
    EXPECT_EQ(rig.got[0].at, connectAt - rig.modem.faults.ringDelay + kChar);  // the dial's echo
    EXPECT_EQ(rig.got[connect].at, connectAt + kChar);
    const auto s = stars();
    ASSERT_GE(s.size(), 5u);
    ASSERT_EQ(marks.size(), s.size());
    for (std::size_t n = 0; n < s.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(marks[n].sentAt % kSecond, 0);  // the service is on time
        EXPECT_EQ(marks[n].arrivedAt, marks[n].sentAt + kChar + 40'000);
        EXPECT_EQ(rig.got[s[n]].at, marks[n].arrivedAt);
        EXPECT_EQ(marks[n].second * kSecond, marks[n].sentAt);
        // The rest of the second's bytes follow one character apart.
        for (std::size_t i = 1; i < 24; ++i) EXPECT_EQ(rig.got[s[n] + i].at, rig.got[s[n]].at + i * kChar);
    }
}

TEST_F(SimLineDelay, JitterIsSeededBoundedAndNeverReorders) {
    call(40'000, 2'000);
    const auto s = stars();
    ASSERT_GE(s.size(), 7u);
    std::set<std::int64_t> delays;
    for (const ArrivedMark& m : marks) {
        const std::int64_t delay = m.arrivedAt - m.sentAt - kChar;
        EXPECT_GE(delay, 38'000);
        EXPECT_LE(delay, 42'000);
        delays.insert(delay);
    }
    EXPECT_GT(delays.size(), 3u);
    for (std::size_t i = 1; i < rig.got.size(); ++i) EXPECT_GE(rig.got[i].at, rig.got[i - 1].at + kChar) << i;

    DelayedCall same, other;
    same.call(40'000, 2'000);
    other.call(40'000, 2'000, 2);
    EXPECT_EQ(same.rig.got, rig.got);
    EXPECT_NE(other.rig.got, rig.got);
}

// The program's bytes take a character to leave the port and then the
// line's delay; the time service hangs up half a second after the EOT.
TEST_F(SimLineDelay, ProgramBytesAreDelayedToo) {
    call(40'000, 0, 1, 2);
    const std::int64_t sentAt = rig.now();
    rig.send("\x04");
    const std::int64_t hangUpAt = sentAt + kChar + 40'000 + kSecond / 2;
    rig.runUntil(hangUpAt - 1);
    EXPECT_TRUE(rig.modem.carrier());
    rig.runUntil(hangUpAt);
    EXPECT_FALSE(rig.modem.carrier());
}

// A late mark is still the service's: on a line with a mark lag, the mark
// names its second and the moment its start bit left.
TEST_F(SimLineDelay, MarksCarryTheServicesLag) {
    rig.modem.faults.time.onTimeOffsetMicros = 1700;
    call(0, 0);
    ASSERT_GE(marks.size(), 5u);
    for (const ArrivedMark& m : marks) {
        EXPECT_EQ(m.byte, '*');
        EXPECT_EQ(m.sentAt, m.second * kSecond + 1700);
        EXPECT_EQ(m.arrivedAt, m.sentAt + kChar);
    }
}

// The hook on the service's sends: what the mutator returns is what the
// line paces, a moved mark keeps the second it stands for, and the line
// without a mutator is the line as it was.
TEST(SimLineMutator, TheLineCarriesWhatTheMutatorReturns) {
    struct Case {
        const char* name;
        SendMutator mutator;
        std::int64_t markLate;  // each mark's arrival against the plain line
        bool sameBytes;
    };
    const Case cases[] = {
        {"passed as it is", [](ServiceSend s) { return std::vector<ServiceSend>{std::move(s)}; }, 0, true},
        {"sent 300 ms late",
         [](ServiceSend s) {
             if (s.mark) s.earliest += 300'000;
             return std::vector<ServiceSend>{std::move(s)};
         },
         300'000, true},
        // The on-time line alone, then the time line half a second on.
        {"split",
         [](ServiceSend s) {
             if (!s.mark) return std::vector<ServiceSend>{std::move(s)};
             ServiceSend rest{s.bytes.substr(3), s.earliest + 500'000, std::nullopt};
             s.bytes.resize(3);
             return std::vector<ServiceSend>{std::move(s), std::move(rest)};
         },
         0, true},
        {"lost",
         [](ServiceSend s) { return s.mark ? std::vector<ServiceSend>{} : std::vector<ServiceSend>{std::move(s)}; }, 0,
         false},
    };
    DelayedCall plain;
    plain.call(0, 0, 1, 4);
    ASSERT_GE(plain.marks.size(), 2u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DelayedCall mutated;
        mutated.rig.modem.mutateServiceSends(c.mutator);
        mutated.call(0, 0, 1, 4);
        if (!c.sameBytes) {
            EXPECT_TRUE(mutated.marks.empty());
            EXPECT_EQ(mutated.stars().size(), 0u);
            continue;
        }
        EXPECT_EQ(mutated.rig.text(), plain.rig.text().substr(0, mutated.rig.text().size()));
        ASSERT_GE(mutated.marks.size(), 2u);
        for (std::size_t n = 0; n < mutated.marks.size() && n < plain.marks.size(); ++n) {
            EXPECT_EQ(mutated.marks[n].second, plain.marks[n].second) << n;
            EXPECT_EQ(mutated.marks[n].arrivedAt, plain.marks[n].arrivedAt + c.markLate) << n;
        }
    }
    // An empty mutator puts the plain line back.
    DelayedCall restored;
    restored.rig.modem.mutateServiceSends(cases[1].mutator);
    restored.rig.modem.mutateServiceSends({});
    restored.call(0, 0, 1, 4);
    EXPECT_EQ(restored.rig.got, plain.rig.got);
}

}  // namespace
}  // namespace synclok
