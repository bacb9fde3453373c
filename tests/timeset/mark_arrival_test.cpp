// The mark's arrival from its burst, on fake time: a service sends the
// burst back to back at 1200 bit/s 7E1, and a model of the way between the
// line and the program (a prompt reader, a process held off the CPU, a UART
// FIFO, a USB adapter) hands the bytes over. The arrival found is checked
// against the true one, which the model knows to the microsecond.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "timeset/mark_arrival.h"

namespace synclok {
namespace {

constexpr std::int64_t kChar = 8'333;          // 10 bits at 1200 bit/s
constexpr std::int64_t kFirst = 100'000'000;   // the first byte of the burst is in
constexpr std::size_t kObservatoryBurst = 27;  // "*" CR LF and the time line behind it
constexpr std::size_t kNistBurst = 49;         // the time code, its mark last

std::int64_t arrivalOf(std::size_t i) { return kFirst + static_cast<std::int64_t>(i) * kChar; }

// When each byte is handed to the program, from its true arrival and its
// place in the burst. Bytes handed over together are read together; the
// read that took the ones before was the last look without them.
using HandOver = std::function<std::int64_t(std::size_t i)>;

std::vector<BurstByte> readBurst(std::size_t length, const HandOver& handOver) {
    std::vector<BurstByte> burst;
    std::int64_t lastLook = kFirst - 400'000;  // the quiet look after the burst before
    std::int64_t lastRead = lastLook;
    for (std::size_t i = 0; i < length; ++i) {
        const std::int64_t read = std::max(handOver(i), lastRead);
        if (read > lastRead) lastLook = lastRead;
        burst.push_back({read, lastLook});
        lastRead = read;
    }
    return burst;
}

HandOver prompt() { return arrivalOf; }

// Held off the CPU from `from` for `forMicros`: what came in meanwhile is
// read together when it runs again.
HandOver stopped(std::int64_t from, std::int64_t forMicros) {
    return [=](std::size_t i) {
        const std::int64_t a = arrivalOf(i);
        return a >= from && a < from + forMicros ? from + forMicros : a;
    };
}

// A 16550 FIFO that interrupts at `trigger` bytes or four character times
// after the last byte of a partial load.
HandOver fifo(std::size_t length, std::size_t trigger) {
    return [=](std::size_t i) {
        const std::size_t last = (i / trigger + 1) * trigger - 1;
        return last < length ? arrivalOf(last) : arrivalOf(length - 1) + 4 * kChar;
    };
}

// A USB adapter that sends what it holds every `period` microseconds.
HandOver usbTimer(std::int64_t period, std::int64_t phase) {
    return [=](std::size_t i) {
        const std::int64_t a = arrivalOf(i) - phase;
        return phase + (a / period + 1) * period;
    };
}

// A USB adapter that holds a partial packet until `hold` after its last byte.
HandOver usbHold(std::size_t length, std::int64_t hold) {
    return [=](std::size_t) { return arrivalOf(length - 1) + hold; };
}

struct Case {
    const char* name;
    std::size_t length;
    std::size_t mark;
    HandOver handOver;
    std::int64_t arrivalError;  // the arrival found less the true one
    bool late;
    bool unbounded;
};

const std::int64_t kMarkAt = arrivalOf(0);
const std::int64_t kNistMarkAt = arrivalOf(kNistBurst - 1);

// The observatory's mark found from reads that hide a pause or a hold: its
// bounds hold the true arrival, and it is put within a millisecond of it or
// said to be unbounded, never put somewhere it was not.
void expectTheMarkKnownOrUnbounded(const MarkArrival& a) {
    EXPECT_LE(a.earliestMicros, kMarkAt);
    EXPECT_GE(a.arrivalMicros, kMarkAt);
    EXPECT_TRUE(a.unbounded || a.arrivalMicros - kMarkAt <= kLateMicros) << a.arrivalMicros - kMarkAt;
}

const Case kCases[] = {
    // The Naval Observatory's mark leads its burst: the bytes behind it put it back.
    {"observatory, prompt", kObservatoryBurst, 0, prompt(), 0, false, false},
    {"observatory, stamped 0.5 ms late", kObservatoryBurst, 0, stopped(kMarkAt, 500), 0, false, false},
    {"observatory, stamped 2 ms late", kObservatoryBurst, 0, stopped(kMarkAt, 2'000), 0, true, false},
    {"observatory, stamped 30 ms late", kObservatoryBurst, 0, stopped(kMarkAt, 30'000), 0, true, false},
    {"observatory, held 30 ms across the mark", kObservatoryBurst, 0, stopped(kMarkAt - 15'000, 30'000), 0, true, false},
    {"observatory, FIFO of 8", kObservatoryBurst, 0, fifo(kObservatoryBurst, 8), 0, true, false},
    // One hand-over at the 14th byte, the rest at the time-out: nothing tells
    // that read from one at the end of a hold, up to a character after it came.
    {"observatory, FIFO of 14", kObservatoryBurst, 0, fifo(kObservatoryBurst, 14), 0, true, true},
    // Every byte waits for the hold after the last: the burst cannot say when the mark came.
    {"observatory, USB hold of 16 ms", kObservatoryBurst, 0, usbHold(kObservatoryBurst, 16'000), 16'000, true, true},
    // NIST's mark ends its burst: a late read of it cannot be put back.
    {"NIST, prompt", kNistBurst, kNistBurst - 1, prompt(), 0, false, false},
    {"NIST, stamped 0.5 ms late", kNistBurst, kNistBurst - 1, stopped(kNistMarkAt, 500), 500, false, false},
    {"NIST, held 30 ms across the mark", kNistBurst, kNistBurst - 1, stopped(kNistMarkAt - 15'000, 30'000), 15'000,
     false, true},
};

TEST(MarkArrival, FromTheBurstAsFarAsItAllows) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<BurstByte> burst = readBurst(c.length, c.handOver);
        const MarkArrival a = markArrival(burst, c.mark, kChar);
        const std::int64_t truth = arrivalOf(c.mark);
        EXPECT_EQ(a.arrivalMicros - truth, c.arrivalError);
        EXPECT_EQ(a.late, c.late);
        EXPECT_EQ(a.unbounded, c.unbounded);
        // The bounds always hold the true arrival.
        EXPECT_LE(a.earliestMicros, truth);
        EXPECT_GE(a.arrivalMicros, truth);
    }
}

// An adapter that sends every 16 ms: some byte of the burst is handed over
// soon after it came in, whatever the timer's phase, and that one bounds the
// mark within a millisecond; the bounds hold it.
TEST(MarkArrival, AUsbTimerOf16MsIsPutBackWithinAMillisecond) {
    for (std::int64_t phase = 0; phase < 16'000; phase += 1'000) {
        SCOPED_TRACE(phase);
        const MarkArrival a = markArrival(readBurst(kObservatoryBurst, usbTimer(16'000, phase)), 0, kChar);
        EXPECT_GE(a.arrivalMicros, kMarkAt);
        EXPECT_LT(a.arrivalMicros - kMarkAt, kLateMicros);
        EXPECT_LE(a.earliestMicros, kMarkAt);
        EXPECT_FALSE(a.unbounded) << a.uncertaintyMicros();
    }
}

// A burst the service broke off in the middle (a pause between two of its
// bytes): the bytes after the pause bound the mark from above still, but
// not from below; those before it bound it from below.
TEST(MarkArrival, BytesAfterAPauseBoundTheMarkOnlyFromAbove) {
    std::vector<BurstByte> burst = readBurst(kObservatoryBurst, prompt());
    for (std::size_t i = 10; i < burst.size(); ++i) {
        burst[i].readMicros += 50'000;
        burst[i].quietMicros += i == 10 ? 0 : 50'000;
    }
    const MarkArrival a = markArrival(burst, 0, kChar);
    EXPECT_EQ(a.arrivalMicros, kMarkAt);
    EXPECT_LE(a.earliestMicros, kMarkAt);
    // The late bytes behind the pause do not throw the earlier bounds away.
    EXPECT_GE(a.earliestMicros, kMarkAt - kChar);
    EXPECT_FALSE(a.unbounded);
}

// The bytes up to `pauseAfter` handed over together at `lumpRead`, the rest
// `pause` later than back to back and each read as it comes: the reads of
// the bytes after the pause show it (the second of them was not in when it
// should have been), though the first of them alone does not. No byte from
// the pause on bounds the mark from below, wherever the pause was found.
TEST(MarkArrival, APauseShownBehindTheMarkPutsNothingBack) {
    struct PauseCase {
        const char* name;
        std::size_t pauseAfter;
        std::int64_t pause;
        std::int64_t lumpBeforeNext;  // the lump's read, this long before the byte after the pause came
    };
    const PauseCase cases[] = {
        {"'*' CR LF sent 164 ms ahead of their line", 2, 164'000, 4 * kChar},
        {"'*' CR LF 50 ms ahead, read 3 characters before the line", 2, 50'000, 3 * kChar},
        {"the '*' alone 30 ms ahead", 0, 30'000, 3 * kChar},
        {"a pause inside the time line", 6, 200'000, 5 * kChar},
    };
    for (const PauseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto trueArrival = [&](std::size_t i) { return arrivalOf(i) + (i > c.pauseAfter ? c.pause : 0); };
        const std::int64_t lump = trueArrival(c.pauseAfter + 1) - c.lumpBeforeNext;
        const std::vector<BurstByte> burst =
            readBurst(kObservatoryBurst, [&](std::size_t i) { return i <= c.pauseAfter ? lump : trueArrival(i); });
        const MarkArrival a = markArrival(burst, 0, kChar);
        expectTheMarkKnownOrUnbounded(a);
    }
}

// A process held across the mark and the first bytes behind it, then held
// again before the next byte came: the first read takes a lump whose last
// byte may have been in up to a character time before it, and no read
// apart from it says when. The mark is known only to that character time.
TEST(MarkArrival, TheEndOfALumpReadAfterAHoldIsNotTakenAsItsArrival) {
    struct HoldCase {
        const char* name;
        std::size_t lastInLump;   // the lump holds the bytes up to this one
        std::int64_t readAfter;   // the lump's read, this long after its last byte came
        std::int64_t nextRead;    // the rest read together this long after the lump
    };
    const HoldCase cases[] = {
        {"'*' CR LF read 3 ms after the LF, the line a second later", 2, 3'000, 1'000'000},
        {"eight bytes read 4 ms after the last, the rest 0.7 s later", 7, 4'000, 700'000},
        {"the '*' CR read 6 ms after the CR, the rest 0.3 s later", 1, 6'000, 300'000},
    };
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t lump = arrivalOf(c.lastInLump) + c.readAfter;
        const std::vector<BurstByte> burst = readBurst(
            kObservatoryBurst, [&](std::size_t i) { return i <= c.lastInLump ? lump : lump + c.nextRead; });
        const MarkArrival a = markArrival(burst, 0, kChar);
        expectTheMarkKnownOrUnbounded(a);
    }
}

// The observatory's '*' read alone after the quiet second before it, then
// its CR: the CR's read is the only bound from below, and it holds only if
// the CR came right behind the mark. A CR read a character time after the
// '*' at the port's or the line's rate agrees with it; one read later says
// nothing about whether the '*' read was prompt and the CR slow, or both
// late, so the mark is not put anywhere within that character time.
TEST(MarkArrival, ALoneMarkIsTrustedOnlyWhenItsCrAgrees) {
    struct LoneCase {
        const char* name;
        std::int64_t markRead;     // after the mark came in
        std::int64_t crRead;       // after the mark's read
        std::int64_t lineChar;     // the line's character time (0: the port's)
        std::int64_t crIn;         // the CR came in this long after the mark
        bool unbounded;
    };
    constexpr std::int64_t kLine2400 = 9'167;  // 11 bits at 1200 bit/s, the port at 2400
    constexpr std::int64_t kPort2400 = 4'583;
    const LoneCase cases[] = {
        {"prompt, the CR a character behind", 0, kChar, 0, kChar, false},
        {"'*' read 3 ms late, the CR prompt", 3'000, kChar - 3'000, 0, kChar, false},
        {"'*' read 5.7 ms late, the CR 14 ms after it", 5'700, 14'033, 0, kChar, true},
        {"'*' read 4 ms late, the CR a second after it", 4'000, 1'000'000, 0, kChar, true},
        {"'*' read 3 ms late, the CR 2.5 ms past a character", 3'000, kChar + 2'500, 0, kChar, true},
        {"at the line's rate behind a faster port, prompt", 0, kLine2400, kLine2400, kLine2400, false},
        {"at the line's rate, '*' read 3 ms late, the CR 14 ms after", 3'000, 14'000, kLine2400, kLine2400, true},
    };
    for (const LoneCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t port = c.lineChar == 0 ? kChar : kPort2400;
        const std::int64_t markRead = kFirst + c.markRead;
        const std::int64_t crRead = markRead + c.crRead;
        ASSERT_GE(crRead, kFirst + c.crIn);
        const std::vector<BurstByte> burst = {{markRead, kFirst - 560'000}, {crRead, markRead}};
        const MarkArrival a = markArrival(burst, 0, port, c.lineChar);
        EXPECT_EQ(a.unbounded, c.unbounded) << a.arrivalMicros - kFirst;
        if (!a.unbounded) {
            EXPECT_LE(a.arrivalMicros - kFirst, kLateMicros);
        }
        EXPECT_LE(a.earliestMicros, kFirst);
        EXPECT_GE(a.arrivalMicros, kFirst);
    }
}

// A port that never saw the line quiet gives no bound from below.
TEST(MarkArrival, NoQuietLookIsUnbounded) {
    std::vector<BurstByte> burst = readBurst(kNistBurst, prompt());
    for (BurstByte& b : burst) b.quietMicros = 0;
    const MarkArrival a = markArrival(burst, kNistBurst - 1, kChar);
    EXPECT_EQ(a.arrivalMicros, kNistMarkAt);
    EXPECT_TRUE(a.unbounded);
}

}  // namespace
}  // namespace synclok
