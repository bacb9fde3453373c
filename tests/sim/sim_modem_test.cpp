// The simulated modem: command echo and results, dialing outcomes and their
// moments, the call's end by carrier loss or DTR drop, and device faults.
#include "sim/sim_modem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "platform/runtime_error.h"
#include "support/byte_time_print.h"
#include "support/sim_rig.h"

namespace synclok {
namespace {

using testing::Arrival;
using testing::kChar;
using testing::kSecond;
using testing::SimRig;

constexpr const char* kTimeNumber = "7621594";
constexpr const char* kInfoNumber = "6530018";

class SimModemTest : public ::testing::Test {
protected:
    void SetUp() override { rig.open(); }

    // Sends a command line and returns what the modem said within two seconds.
    std::string command(const std::string& line) {
        const std::size_t from = rig.got.size();
        rig.send(line + "\r");
        rig.runFor(2 * kSecond);
        return rig.text(from);
    }

    int raisedBy(const std::function<void()>& step, std::string* cause = nullptr) {
        try {
            step();
        } catch (const RuntimeError& e) {
            if (cause) *cause = e.cause();
            return e.number();
        }
        return 0;
    }

    SimRig rig;
};

TEST_F(SimModemTest, EchoesWakeUpAndAnswersOkPacedAtLineSpeed) {
    const std::int64_t sentAt = rig.now();
    EXPECT_EQ(command("ATZ"), "ATZ\r\r\nOK\r\n");
    ASSERT_EQ(rig.got.size(), 10u);
    for (std::size_t i = 0; i < rig.got.size(); ++i)
        EXPECT_EQ(rig.got[i].at, sentAt + static_cast<std::int64_t>(i + 1) * kChar) << "byte " << i;
    EXPECT_EQ(rig.modem.sent(), "ATZ\r");
}

// Each byte is stamped with the fake-time moment it went into the buffer:
// its exact arrival when the loop wakes for every event, the moment of the
// pump when a slow loop finds several waiting, as a tty's read would.
TEST(SimModemStamps, EachByteCarriesTheMomentItWasTakenIn) {
    for (const std::int64_t step : {std::int64_t{0}, 20 * kChar + 1234}) {
        SCOPED_TRACE("pump step " + std::to_string(step));
        SimRig rig;
        rig.coarseStep = step;
        rig.open();
        const std::int64_t sentAt = rig.now();
        rig.send("ATZ\r");
        rig.runFor(kSecond);
        ASSERT_EQ(rig.text(), "ATZ\r\r\nOK\r\n");
        ASSERT_EQ(rig.stamps.size(), rig.got.size());
        for (std::size_t i = 0; i < rig.got.size(); ++i) {
            SCOPED_TRACE("byte " + std::to_string(i));
            EXPECT_EQ(rig.stamps[i].systemMicros, rig.got[i].at);
            EXPECT_EQ(rig.stamps[i].monotonicMicros, rig.got[i].at);
            // Taken the moment it arrived, after a look that had not seen it.
            EXPECT_LT(rig.stamps[i].quietMonotonicMicros, rig.stamps[i].monotonicMicros);
            const std::int64_t arrival = sentAt + static_cast<std::int64_t>(i + 1) * kChar;
            EXPECT_EQ(rig.got[i].at, step == 0 ? arrival : sentAt + step);
        }
    }
}

struct CommandCase {
    const char* name;
    std::vector<std::string> before;
    std::string line;
    std::string reply;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class SimModemCommands : public SimModemTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(SimModemCommands, Reply) {
    for (const auto& line : GetParam().before) command(line);
    EXPECT_EQ(command(GetParam().line), GetParam().reply);
}

const CommandCase kCommandCases[] = {
    {"Attention", {}, "AT", "AT\r\r\nOK\r\n"},
    {"DefaultSetUp", {}, "ATE1F1M1Q0V1S0=0", "ATE1F1M1Q0V1S0=0\r\r\nOK\r\n"},
    {"LowerCase", {}, "atz", "atz\r\r\nOK\r\n"},
    {"BlanksAndAmpersand", {}, "AT &C1 &D2 X4", "AT &C1 &D2 X4\r\r\nOK\r\n"},
    {"UnknownLetter", {}, "ATJ", "ATJ\r\r\nERROR\r\n"},
    {"EchoValueOutOfRange", {}, "ATE2", "ATE2\r\r\nERROR\r\n"},
    {"RegisterWithoutValue", {}, "ATS0", "ATS0\r\r\nERROR\r\n"},
    {"NotACommand", {}, "HELLO", "HELLO\r"},
    {"NoiseBeforeAttention", {}, "\x1a" "AT", "\x1a" "AT\r\r\nOK\r\n"},
    {"BackspaceEdits", {}, "ATJ\bZ", "ATJ\bZ\r\r\nOK\r\n"},
    {"EchoOff", {"ATE0"}, "AT", "\r\nOK\r\n"},
    {"ResetTurnsEchoOn", {"ATE0", "ATZ"}, "AT", "AT\r\r\nOK\r\n"},
    {"NumericResults", {"ATV0"}, "AT", "AT\r0\r"},
    {"QuietResults", {"ATQ1"}, "AT", "AT\r"},
    {"QuietOnItsOwnLine", {}, "ATQ1", "ATQ1\r"},
    {"RegisterQuery", {"ATS7=45"}, "ATS7?", "ATS7?\r\r\n045\r\n\r\nOK\r\n"},
    {"FactoryRegister", {}, "ATS12?", "ATS12?\r\r\n050\r\n\r\nOK\r\n"},
    {"ProductCode", {}, "ATI0", "ATI0\r\r\nSIM-9600\r\n\r\nOK\r\n"},
    {"Checksum", {}, "ATI1", "ATI1\r\r\n000\r\n\r\nOK\r\n"},
    {"MemoryTest", {}, "ATI2", "ATI2\r\r\nOK\r\n"},
    {"Version", {}, "ATI3", "ATI3\r\r\nSIMULATED DIAL-UP MODEM, FIRMWARE VERSION 1.0\r\n\r\nOK\r\n"},
    {"Capabilities", {}, "ATI4",
     "ATI4\r\r\n300 TO 9600 BIT/S, TONE AND PULSE DIALING, NO COMPRESSION\r\n\r\nOK\r\n"},
    {"InformationBeyondFour", {}, "ATI5", "ATI5\r\r\nERROR\r\n"},
    {"FailedLineSendsNoText", {}, "ATI0X9", "ATI0X9\r\r\nERROR\r\n"},
    {"NumericInformation", {"ATV0"}, "ATI0", "ATI0\rSIM-9600\r0\r"},
    {"Settings", {"ATS7=45", "ATX3&C0"}, "AT&V",
     "AT&V\r\r\nACTIVE PROFILE:\r\nE1 Q0 V1 X3 &C0 &D2\r\n"
     "S00:000 S02:043 S03:013 S04:010 S05:008 S06:002 S07:045 S08:002 S09:006 S10:014 S12:050\r\n\r\nOK\r\n"},
    {"FactoryTurnsEchoAndWordsOn", {"ATE0", "ATV0", "ATS7=45", "AT&F"}, "ATS7?", "ATS7?\r\r\n050\r\n\r\nOK\r\n"},
    {"FactoryAnswersInWords", {"ATE0", "ATV0"}, "AT&F", "\r\nOK\r\n"},
    {"LineSettings", {}, "AT&C1&D2&K0X4", "AT&C1&D2&K0X4\r\r\nOK\r\n"},
    {"CarrierModeOutOfRange", {}, "AT&C2", "AT&C2\r\r\nERROR\r\n"},
    {"DtrModeOutOfRange", {}, "AT&D4", "AT&D4\r\r\nERROR\r\n"},
    {"UnknownAmpersand", {}, "AT&J", "AT&J\r\r\nERROR\r\n"},
    {"ResultLevelOutOfRange", {}, "ATX5", "ATX5\r\r\nERROR\r\n"},
    {"HangUpWithoutACall", {}, "ATH0", "ATH0\r\r\nOK\r\n"},
    {"OnlineWithoutACall", {}, "ATO", "ATO\r\r\nNO CARRIER\r\n"},
    {"AnswerStaysOffHook", {}, "ATA", "ATA\r"},
};

INSTANTIATE_TEST_SUITE_P(Lines, SimModemCommands, ::testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct EchoFaultCase {
    const char* name;
    std::function<void(SimModem::Faults&)> set;
    std::string setUpReply;
};

void PrintTo(const EchoFaultCase& c, std::ostream* os) { *os << c.name; }

class SimModemEchoFaults : public SimModemTest, public ::testing::WithParamInterface<EchoFaultCase> {};

TEST_P(SimModemEchoFaults, SetUpReplyAndDialIgnored) {
    GetParam().set(rig.modem.faults);
    EXPECT_EQ(command("ATZ"), GetParam().setUpReply);
    const std::size_t from = rig.got.size();
    rig.send(std::string("ATDT1202") + kTimeNumber + "\r");
    rig.runFor(60 * kSecond);
    EXPECT_EQ(rig.text(from), "");
    EXPECT_FALSE(rig.modem.carrier());
}

const EchoFaultCase kEchoFaultCases[] = {
    {"Silent", [](SimModem::Faults& f) { f.silent = true; }, ""},
    {"NoDialEcho", [](SimModem::Faults& f) { f.noDialEcho = true; }, "ATZ\r\r\nOK\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Faults, SimModemEchoFaults, ::testing::ValuesIn(kEchoFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimModemTest, NoEchoStillSendsResults) {
    rig.modem.faults.noEcho = true;
    EXPECT_EQ(command("ATZ"), "\r\nOK\r\n");
    EXPECT_EQ(command("ATE1"), "\r\nOK\r\n");
}

struct DialCase {
    const char* name;
    std::function<void(SimModem::Faults&)> set;
    std::string number;
    std::int64_t resultAfter;
    std::string result;
    bool carrier;
};

void PrintTo(const DialCase& c, std::ostream* os) { *os << c.name; }

class SimModemDialing : public SimModemTest, public ::testing::WithParamInterface<DialCase> {};

// The result starts leaving at its moment, and carrier (if any) rises as
// its first byte arrives.
TEST_P(SimModemDialing, OutcomeAtItsMoment) {
    const auto& c = GetParam();
    c.set(rig.modem.faults);
    const std::string dial = "ATDT1202" + c.number + "\r";
    const std::int64_t dialAt = rig.now();
    rig.send(dial);
    const std::int64_t resultAt = dialAt + c.resultAfter;

    rig.runUntil(resultAt - 1);
    EXPECT_EQ(rig.text(), dial);
    EXPECT_FALSE(rig.modem.carrier());

    rig.runUntil(resultAt + kChar - 1);
    EXPECT_FALSE(rig.modem.carrier());
    rig.runUntil(resultAt + kChar);
    EXPECT_EQ(rig.modem.carrier(), c.carrier);
    rig.runUntil(resultAt + static_cast<std::int64_t>(c.result.size()) * kChar);
    EXPECT_EQ(rig.text(dial.size()), c.result);
    ASSERT_GT(rig.got.size(), dial.size());
    EXPECT_EQ(rig.got[dial.size()].at, resultAt + kChar);
    EXPECT_EQ(rig.modem.dialled(), "1202" + c.number);
}

const auto kNoFault = [](SimModem::Faults&) {};

const DialCase kDialCases[] = {
    {"TimeNumberConnects", kNoFault, kTimeNumber, 8 * kSecond, "\r\nCONNECT 1200\r\n", true},
    {"InfoNumberConnects", kNoFault, kInfoNumber, 8 * kSecond, "\r\nCONNECT 1200\r\n", true},
    {"ShortRing", [](SimModem::Faults& f) { f.ringDelay = 2 * kSecond; }, kTimeNumber, 2 * kSecond,
     "\r\nCONNECT 1200\r\n", true},
    {"Busy", [](SimModem::Faults& f) { f.busy = true; }, kTimeNumber, 8 * kSecond, "\r\nBUSY\r\n", false},
    {"NeverConnects", [](SimModem::Faults& f) { f.neverConnects = true; }, kTimeNumber, 45 * kSecond,
     "\r\nNO CARRIER\r\n", false},
    {"UnknownNumber", kNoFault, "5551234", 45 * kSecond, "\r\nNO CARRIER\r\n", false},
    {"ShortNoAnswer", [](SimModem::Faults& f) { f.noAnswerDelay = 20 * kSecond; }, "5551234", 20 * kSecond,
     "\r\nNO CARRIER\r\n", false},
    // The final answers a dial may end in, after the ring.
    {"AnswerBusy", [](SimModem::Faults& f) { f.dialAnswer = SimModem::DialAnswer::Busy; }, kTimeNumber,
     8 * kSecond, "\r\nBUSY\r\n", false},
    {"AnswerNoAnswer", [](SimModem::Faults& f) { f.dialAnswer = SimModem::DialAnswer::NoAnswer; }, kTimeNumber,
     8 * kSecond, "\r\nNO ANSWER\r\n", false},
    {"AnswerNoDialtone", [](SimModem::Faults& f) { f.dialAnswer = SimModem::DialAnswer::NoDialtone; },
     kTimeNumber, 8 * kSecond, "\r\nNO DIALTONE\r\n", false},
    {"AnswerDelayed", [](SimModem::Faults& f) { f.dialAnswer = SimModem::DialAnswer::Delayed; }, kTimeNumber,
     8 * kSecond, "\r\nDELAYED\r\n", false},
    {"AnswerBlacklisted", [](SimModem::Faults& f) { f.dialAnswer = SimModem::DialAnswer::Blacklisted; },
     kTimeNumber, 8 * kSecond, "\r\nBLACKLISTED\r\n", false},
    {"AnswerNoCarrier", [](SimModem::Faults& f) { f.dialAnswer = SimModem::DialAnswer::NoCarrier; }, kTimeNumber,
     8 * kSecond, "\r\nNO CARRIER\r\n", false},
};

INSTANTIATE_TEST_SUITE_P(Outcomes, SimModemDialing, ::testing::ValuesIn(kDialCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimModemTest, ServicesFollowTheConfiguredNumbers) {
    rig.modem.setServices("1112222", "3334444");
    rig.connectTo("1112222");
    EXPECT_NE(dynamic_cast<const TimeService*>(rig.modem.service()), nullptr);
    rig.modem.close();
    rig.open();
    rig.connectTo("3334444");
    EXPECT_NE(dynamic_cast<const InfoService*>(rig.modem.service()), nullptr);
    // The numbers it was handed replace the ones before: nothing is built in.
    rig.modem.close();
    rig.open();
    rig.connectTo(kTimeNumber);
    EXPECT_EQ(rig.modem.service(), nullptr);
    EXPECT_FALSE(rig.modem.carrier());
}

TEST_F(SimModemTest, AnswerGivesUpAfterTheAnswerWait) {
    command("ATS7=5");
    const std::int64_t sentAt = rig.now();
    rig.send("ATA\r");
    rig.runUntil(sentAt + 5 * kSecond);
    EXPECT_EQ(rig.text(rig.got.size() - 4), "ATA\r");
    rig.runFor(kSecond);
    const long result = rig.find("\r\nNO CARRIER\r\n");
    ASSERT_GE(result, 0);
    EXPECT_EQ(rig.got[result].at, sentAt + 5 * kSecond + kChar);
    EXPECT_FALSE(rig.modem.carrier());
}

struct EscapeCase {
    const char* name;
    std::int64_t quietBefore;  // since the last data byte
    std::string typed;         // at that moment
    bool escapes;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class SimModemEscape : public SimModemTest, public ::testing::WithParamInterface<EscapeCase> {};

// "+++" leaves the call for commands only with a guard time (S12, one
// second) of silence before and after; the call and its carrier stay.
TEST_P(SimModemEscape, GuardTimesDecide) {
    const auto& c = GetParam();
    rig.connectTo(kTimeNumber);
    rig.send("x");
    rig.runFor(c.quietBefore);
    const std::int64_t typedAt = rig.now();
    rig.send(c.typed);
    const std::size_t from = rig.got.size();
    rig.runUntil(typedAt + 3 * kSecond);
    const long ok = rig.find("\r\nOK\r\n", from);
    EXPECT_EQ(ok >= 0, c.escapes) << rig.text(from);
    EXPECT_TRUE(rig.modem.carrier());
    if (!c.escapes) return;
    EXPECT_EQ(rig.got[ok].at, typedAt + kSecond + kChar);
    // Escaped, the service is not heard, and commands are answered.
    EXPECT_EQ(rig.text(ok), "\r\nOK\r\n");
    EXPECT_EQ(command("ATI0"), "ATI0\r\r\nSIM-9600\r\n\r\nOK\r\n");
    EXPECT_EQ(command("ATD5551234"), "ATD5551234\r\r\nERROR\r\n");
    // Back online the service is heard again; ATH ends the call quietly.
    const std::size_t online = rig.got.size();
    EXPECT_EQ(command("ATO").substr(0, 20), "ATO\r\r\nCONNECT 1200\r\n");
    rig.runFor(2 * kSecond);
    EXPECT_NE(rig.text(online).find("48422 166"), std::string::npos);
    rig.send("+++");
    rig.runFor(kSecond + kSecond / 10);
    EXPECT_EQ(command("ATH"), "ATH\r\r\nOK\r\n");
    EXPECT_FALSE(rig.modem.carrier());
    EXPECT_EQ(rig.modem.service(), nullptr);
}

const EscapeCase kEscapeCases[] = {
    {"Guarded", kSecond, "+++", true},
    {"TooSoonAfterData", kSecond / 2, "+++", false},
    {"FourPlusSigns", kSecond, "++++", false},
    {"DataAfterThem", kSecond, "+++a", false},
    {"TwoPlusSigns", kSecond, "++", false},
};

INSTANTIATE_TEST_SUITE_P(Escape, SimModemEscape, ::testing::ValuesIn(kEscapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimModemTest, AnyByteWhileDialingAbandonsTheDial) {
    rig.send(std::string("ATDT") + kTimeNumber + "\r");
    rig.runFor(2 * kSecond);
    const std::size_t from = rig.got.size();
    rig.send("\x1a");
    rig.runFor(20 * kSecond);
    EXPECT_EQ(rig.text(from), "\r\nNO CARRIER\r\n");
    EXPECT_FALSE(rig.modem.carrier());
}

TEST_F(SimModemTest, CarrierLossEndsTheCallWithNoCarrier) {
    // Connect falls at .25 s; the loss at .1 s cuts a second's lines short.
    rig.modem.faults.carrierLostAfter = 9'850'000;
    const std::int64_t connectAt = rig.connectTo(kTimeNumber);
    const std::int64_t lossAt = connectAt + 9'850'000;
    rig.runUntil(lossAt - 1);
    EXPECT_TRUE(rig.modem.carrier());
    rig.runUntil(lossAt);
    EXPECT_FALSE(rig.modem.carrier());
    rig.runFor(5 * kSecond);

    // The service's second at the loss is cut mid-line: nothing of the
    // service arrives after the loss, and the report follows at once.
    const long report = rig.find("\r\nNO CARRIER\r\n");
    ASSERT_GE(report, 0);
    EXPECT_EQ(rig.got[report].at, lossAt + kChar);
    EXPECT_EQ(rig.text(report), "\r\nNO CARRIER\r\n");
    EXPECT_EQ(rig.modem.service(), nullptr);
    for (long i = 0; i < report; ++i) EXPECT_LE(rig.got[i].at, lossAt) << "byte " << i;
}

TEST_F(SimModemTest, DtrDropHangsUpAndKeepsEcho) {
    command("ATE0");
    const std::int64_t connectAt = rig.connectTo(kTimeNumber);
    rig.runUntil(connectAt + 5 * kSecond);
    rig.modem.close();
    EXPECT_FALSE(rig.modem.isOpen());
    EXPECT_FALSE(rig.modem.carrier());
    EXPECT_EQ(rig.modem.closes(), 1);

    rig.runFor(3 * kSecond);
    rig.open();
    EXPECT_EQ(rig.modem.opens(), 2);
    EXPECT_FALSE(rig.modem.carrier());
    EXPECT_EQ(rig.modem.service(), nullptr);
    EXPECT_EQ(command("AT"), "\r\nOK\r\n");
    rig.runFor(5 * kSecond);
    EXPECT_EQ(rig.modem.sent(), std::string("ATE0\rATDT") + kTimeNumber + "\rAT\r");
}

TEST_F(SimModemTest, ReopenWithoutCloseKeepsTheCall) {
    rig.connectTo(kTimeNumber);
    rig.modem.open("/dev/ttyS1", LineParameters{});
    EXPECT_TRUE(rig.modem.carrier());
    EXPECT_EQ(rig.modem.devicePath(), "/dev/ttyS1");
}

TEST_F(SimModemTest, DeviceGoneBreaksThePortAndStaysGone) {
    rig.modem.close();
    rig.modem.faults.deviceGoneAfter = 2 * kSecond;
    const std::int64_t openedAt = rig.now();
    rig.open();
    rig.runUntil(openedAt + 2 * kSecond - 1);
    EXPECT_EQ(raisedBy([&] { rig.modem.waiting(); }), 0);

    rig.time.advanceTo(openedAt + 2 * kSecond);
    std::string cause;
    EXPECT_EQ(raisedBy([&] { rig.modem.waiting(); }, &cause), kDeviceIoError);
    EXPECT_EQ(cause, "/dev/ttyS0: Input/output error");
    EXPECT_EQ(raisedBy([&] { rig.modem.write("AT\r"); }), kDeviceIoError);
    EXPECT_EQ(raisedBy([&] { rig.modem.carrier(); }), kDeviceIoError);
    EXPECT_NO_THROW(rig.modem.pump());

    rig.modem.close();
    EXPECT_EQ(raisedBy([&] { rig.open(); }, &cause), kDeviceUnavailable);
    EXPECT_EQ(cause, "/dev/ttyS0: No such file or directory");

    rig.modem.faults.deviceGoneAfter.reset();
    EXPECT_EQ(raisedBy([&] { rig.open(); }), 0);
    EXPECT_EQ(command("AT"), "AT\r\r\nOK\r\n");
}

TEST_F(SimModemTest, BytesThatArrivedBeforeTheDeviceWentStayReadable) {
    rig.modem.faults.deviceGoneAfter = 5 * kSecond;
    rig.send("ATZ\r");
    rig.time.advanceBy(6 * kSecond);
    ASSERT_EQ(rig.modem.waiting(), 10u);
    std::string reply;
    for (int i = 0; i < 10; ++i) reply += static_cast<char>(rig.modem.readByte());
    EXPECT_EQ(reply, "ATZ\r\r\nOK\r\n");
    EXPECT_EQ(raisedBy([&] { rig.modem.waiting(); }), kDeviceIoError);
}

struct OpenFailCase {
    int err;
    int number;
    const char* cause;
};

void PrintTo(const OpenFailCase& c, std::ostream* os) { *os << strerrorname_np(c.err); }

class SimModemOpenFails : public ::testing::TestWithParam<OpenFailCase> {};

TEST_P(SimModemOpenFails, RaisesWithDeviceInCause) {
    SimRig rig;
    rig.modem.faults.openFails = GetParam().err;
    try {
        rig.open();
        FAIL() << "open did not raise";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), GetParam().number);
        EXPECT_EQ(e.cause(), GetParam().cause);
    }
    EXPECT_FALSE(rig.modem.isOpen());
    EXPECT_EQ(rig.modem.opens(), 0);
}

const OpenFailCase kOpenFailCases[] = {
    {EBUSY, kDeviceUnavailable, "/dev/ttyS0: busy, held by another program"},
    {ENOENT, kDeviceUnavailable, "/dev/ttyS0: No such file or directory"},
    {EACCES, kDeviceUnavailable, "/dev/ttyS0: Permission denied"},
    {EIO, kDeviceIoError, "/dev/ttyS0: Input/output error"},
};

INSTANTIATE_TEST_SUITE_P(Errno, SimModemOpenFails, ::testing::ValuesIn(kOpenFailCases));

TEST(SimModemClosed, OperationsNeedAnOpenPort) {
    SimRig rig;
    EXPECT_THROW(rig.modem.waiting(), RuntimeError);
    try {
        rig.modem.write("AT\r");
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), kFileNotOpen);
    }
    try {
        rig.modem.waiting();
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), kFileNotOpen);
    }
    EXPECT_FALSE(rig.modem.carrier());
    EXPECT_NO_THROW(rig.modem.close());
    EXPECT_EQ(rig.modem.closes(), 0);
    EXPECT_EQ(rig.modem.nextEvent(), std::nullopt);
}

TEST_F(SimModemTest, ReplyToAClosedPortIsLost) {
    rig.send("ATZ\r");
    rig.modem.close();
    rig.runFor(kSecond);
    rig.open();
    rig.runFor(kSecond);
    EXPECT_EQ(rig.text(), "");
}

TEST_F(SimModemTest, ReceiveBufferKeepsOldestBytesWhenFull) {
    rig.modem.faults.time.hugeLineBytes = kReceiveBufferSize + 1000;
    rig.send(std::string("ATDT") + kTimeNumber + "\r");
    rig.runFor(rig.modem.faults.ringDelay + rig.modem.faults.serviceStartDelay - 1);
    rig.got.clear();
    // Nobody reads while the greeting and the whole huge line arrive.
    rig.time.advanceBy(static_cast<std::int64_t>(kReceiveBufferSize + 2000) * kChar);
    rig.modem.pump();
    EXPECT_EQ(rig.modem.waiting(), kReceiveBufferSize);
    EXPECT_GE(rig.modem.overruns(), 1000u);
    const std::string expected = "\r\n" + TimeServiceKnobs{}.greeting.front() + "\r\nABCDEF";
    std::string head;
    for (std::size_t i = 0; i < expected.size(); ++i) head += static_cast<char>(rig.modem.readByte());
    EXPECT_EQ(head, expected);
}

TEST_F(SimModemTest, RecordsLineParametersOfTheOpen) {
    rig.modem.close();
    rig.modem.open("/dev/ttyUSB0", LineParameters{1200, 'E', 7, 1});
    EXPECT_EQ(rig.modem.devicePath(), "/dev/ttyUSB0");
    EXPECT_EQ(rig.modem.lineParameters().parity, 'E');
    EXPECT_EQ(rig.modem.lineParameters().dataBits, 7);
}

// The whole stream of a call, byte and moment, for a given set of knobs.
std::vector<Arrival> recordCall(std::uint32_t seed, std::int64_t coarseStep = 0) {
    SimRig rig;
    rig.coarseStep = coarseStep;
    rig.modem.faults.time.noisePerSecond = 30;
    rig.modem.faults.time.noiseSeed = seed;
    rig.modem.faults.time.badLines = {1, 3};
    rig.modem.faults.carrierLostAfter = 15 * kSecond + 100'000;  // cuts into a second's noise
    rig.open();
    rig.send("ATZ\r");
    rig.runFor(kSecond);
    rig.connectTo(kTimeNumber);
    rig.runFor(20 * kSecond);
    return rig.got;
}

TEST(SimModemDeterminism, SameKnobsGiveTheSameStream) {
    const auto first = recordCall(7);
    EXPECT_GT(first.size(), 300u);
    EXPECT_EQ(first, recordCall(7));
    EXPECT_NE(first, recordCall(8));
}

// Every happening takes effect at its own moment, not when the loop looks:
// pumping every 0.7 s gives the same bytes, cut at the same place.
TEST(SimModemDeterminism, LatePumpingGivesTheSameBytes) {
    auto bytes = [](const std::vector<Arrival>& got) {
        std::string out;
        for (const auto& a : got) out += a.byte;
        return out;
    };
    EXPECT_EQ(bytes(recordCall(7, 700'000)), bytes(recordCall(7)));
}

}  // namespace
}  // namespace synclok
