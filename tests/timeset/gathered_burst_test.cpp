// The bytes a reader lets gather behind a mark still put the mark back.
//
// A reader on a tty leaves the device unwatched while the bytes still to
// come before one that matters may gather (bytesBeforeMoment, and the port's
// gatherUntilMicros), so a Naval Observatory second costs a few wake-ups,
// not one a byte. The bytes behind the mark are what bound it when its own
// read came late, so the gathering must end before the last of them: those
// are taken as they come, and their stamps give the arrival to the wake-up's
// own lateness. Here a reader follows those rules on a line whose bytes come
// exactly one character time apart, on fake time, held off the CPU where a
// case says.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "modem/line.h"
#include "platform/tty_port.h"
#include "service/service.h"
#include "timeset/mark_arrival.h"

namespace synclok {
namespace {

constexpr std::int64_t kChar = 8333;   // 1200 bit/s, 7E1
constexpr std::int64_t kWakeUp = 30;   // from a byte's arrival to its read, when the reader waits on the line
constexpr std::int64_t kMark = 10'000'000;
const std::string kTimeLine = "61405 365 173008 UTC";

// A reader of the mark's line and the time line behind it, byte by byte as
// the event loop and the port would take them.
class GatheringReader {
public:
    // Bytes from the mark on, one character time apart; the reader last
    // looked (and took the line feed before the mark) well before.
    GatheringReader(std::int64_t holdFrom, std::int64_t holdUntil) : holdFrom_(holdFrom), holdUntil_(holdUntil) {
        const std::string burst = "*\r\n" + kTimeLine + "\r\n";
        for (std::size_t i = 0; i < burst.size(); ++i)
            line_.push_back({burst[i], kMark + static_cast<std::int64_t>(i) * kChar});
        now_ = quiet_ = kMark - 700'000;
        took_ = true;
    }

    // Reads one line up to its CR, as readCallLine lets it gather behind
    // the line before.
    std::string readLine(LineBefore before) {
        std::string soFar;
        for (;;) {
            while (taken_ < read_.size()) {
                const char ch = line_[taken_++].byte;
                if (ch == '\n') continue;
                if (ch == '\r') return soFar + '\r';
                soFar.push_back(ch);
            }
            wait(bytesBeforeMoment(usnoService(), kTimeLine.size(), soFar, before));
            look();
        }
    }

    // The stamps of the bytes from the mark to the last one taken.
    std::vector<BurstByte> burst() const { return {read_.begin(), read_.begin() + static_cast<long>(taken_)}; }
    int looks = 0;

private:
    struct Byte {
        char byte;
        std::int64_t arrives;
    };

    void wait(int spare) {
        const auto until = took_ ? gatherUntilMicros(quiet_, spare, kChar) : std::nullopt;
        if (until && *until > now_) now_ = *until;
        else if (read_.size() < line_.size()) now_ = std::max(now_, line_[read_.size()].arrives + kWakeUp);
        if (now_ >= holdFrom_ && now_ < holdUntil_) now_ = holdUntil_;
    }

    // A read: every byte in by now, each stamped now with the look before.
    void look() {
        ++looks;
        took_ = false;
        while (read_.size() < line_.size() && line_[read_.size()].arrives <= now_) {
            read_.push_back({now_, quiet_});
            took_ = true;
        }
        quiet_ = now_;
    }

    std::int64_t holdFrom_, holdUntil_;
    std::vector<Byte> line_;
    std::vector<BurstByte> read_;
    std::size_t taken_ = 0;
    std::int64_t now_ = 0, quiet_ = 0;
    bool took_ = false;
};

struct HoldCase {
    const char* name;
    std::int64_t holdFrom, holdUntil;  // the reader off the CPU, around the mark
    bool late;
};

constexpr HoldCase kHolds[] = {
    {"a reader that waits on the line", 0, 0, false},
    {"the mark's read 5 ms late, within its character", kMark - 1'000, kMark + 5'000, true},
    {"held 30 ms across the mark", kMark - 15'000, kMark + 15'000, true},
};

TEST(GatheredBurst, TheBytesBehindAMarkGatherAndStillPutItBackToTheMicrosecond) {
    for (const HoldCase& c : kHolds) {
        SCOPED_TRACE(c.name);
        GatheringReader reader(c.holdFrom, c.holdUntil);
        ASSERT_EQ(reader.readLine(LineBefore::TimeLine), "*\r");
        ASSERT_EQ(reader.readLine(LineBefore::MarkLine), kTimeLine + "\r");
        const std::vector<BurstByte> burst = reader.burst();
        ASSERT_EQ(burst.size(), kTimeLine.size() + 4);
        const MarkArrival a = markArrival(burst, 0, kChar);
        EXPECT_EQ(a.arrivalMicros, kMark + kWakeUp);
        EXPECT_EQ(a.late, c.late);
        EXPECT_FALSE(a.unbounded) << "bounds " << a.earliestMicros - kMark << " to " << a.arrivalMicros - kMark;
        // One look a byte would be 24; the mark, its CR, the gathered time
        // line and its last bytes are a handful.
        EXPECT_LE(reader.looks, 8);
    }
}

}  // namespace
}  // namespace synclok
