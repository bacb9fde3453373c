// The NIST number: its line once a second, sent its advance early, and the
// advance measured from the caller's echoes.
#include "sim/nist_service.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace synclok {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::chrono::sys_days kMjdEpoch{std::chrono::year{1858} / 11 / 17};

// Every field has a fixed width, so the mark is always the 50th character.
constexpr std::size_t kMarkIndex = 49;
// Where the seconds of "JJJJJ YR-MO-DA HH:MM:SS" stand.
constexpr std::size_t kSecondsAt = 21;
// msADV has five characters: at most 999.9 ms.
constexpr std::int64_t kMaxAdvanceMicros = 999'900;
// An echo later than this is not an echo of the last mark.
constexpr std::int64_t kLongestRoundTrip = 1'000'000;

constexpr char kStandardMark = '*';
constexpr char kCalibratedMark = '#';

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The median of a few round trips; of an even count, the mean of the two
// in the middle.
std::int64_t median(std::vector<std::int64_t> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

std::string nistLineFor(std::int64_t utcSeconds, const NistFields& f) {
    using namespace std::chrono;
    const sys_days day = floor<days>(sys_seconds{seconds{utcSeconds}});
    const year_month_day ymd{day};
    const std::int64_t second = utcSeconds - sys_seconds{day}.time_since_epoch().count();
    const int dut1 = std::clamp(f.dut1Tenths, -9, 9);
    const std::int64_t tenths = (std::clamp<std::int64_t>(f.advanceMicros, 0, kMaxAdvanceMicros) + 50) / 100;
    char text[80];
    std::snprintf(text, sizeof text, "%05d %02d-%02u-%02u %02d:%02d:%02d %02d %d %c.%d %03d.%d UTC(NIST) %c",
                  static_cast<int>((day - kMjdEpoch).count()), static_cast<int>(ymd.year()) % 100,
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(second / 3600), static_cast<int>(second / 60 % 60), static_cast<int>(second % 60),
                  std::clamp(f.daylightCode, 0, 99), std::clamp(f.leapWarning, 0, 9), dut1 < 0 ? '-' : '+',
                  dut1 < 0 ? -dut1 : dut1, static_cast<int>(tenths / 10), static_cast<int>(tenths % 10), f.mark);
    return text;
}

NistService::NistService(ServiceLine& line, const NistServiceKnobs& knobs) : line_(line), knobs_(knobs) {}

void NistService::start(std::int64_t now) {
    started_ = true;
    clockOffset_ = knobs_.trueTimeOffsetMicros;
    if (knobs_.callLimitMicros) hangUpAt_ = now + *knobs_.callLimitMicros;
    if (!calibrated_) advance_ = std::clamp<std::int64_t>(knobs_.defaultAdvanceMicros, 0, kMaxAdvanceMicros);
    if (!knobs_.silent) {
        line_.send(greetingBytes(knobs_.greeting), now);
    }
    // The first second is the first whose line finds the line free.
    const std::int64_t ready = std::max(now, line_.freeAt());
    nextSecond_ = -floorDiv(-(ready - lineStartOf(0)), kMicros);
}

void NistService::receive(std::uint8_t byte, std::int64_t now) {
    if (knobs_.noCalibration || (byte != kStandardMark && byte != kCalibratedMark) || !unechoedMarkAt_) return;
    if (ignored_ < knobs_.ignoredEchoes) {
        ++ignored_;
        unechoedMarkAt_.reset();
        return;
    }
    const std::int64_t roundTrip = now - *unechoedMarkAt_;
    unechoedMarkAt_.reset();
    if (roundTrip <= 0 || roundTrip >= kLongestRoundTrip) return;
    roundTrips_.push_back(roundTrip);
    if (roundTrips_.size() > kEchoWindow) roundTrips_.pop_front();
    ++echoes_;
    if (echoes_ < kEchoesToCalibrate) return;
    calibrated_ = true;
    advance_ = std::min(median({roundTrips_.begin(), roundTrips_.end()}) / 2, kMaxAdvanceMicros);
}

void NistService::run(std::int64_t now) {
    if (!started_) return;
    while (lineStartOf(nextSecond_) <= now) {
        const std::int64_t second = nextSecond_++;
        // A shorter measured advance can move a line's moment into the
        // past; that second goes without a line rather than a late mark.
        if (knobs_.silent || lineStartOf(second) < now) continue;
        NistFields fields;
        fields.daylightCode = knobs_.daylightCode;
        fields.leapWarning = leapSecondsInserted_ || knobs_.leapUnannounced ? 0 : knobs_.leapWarning;
        fields.dut1Tenths = knobs_.dut1Tenths;
        fields.advanceMicros = advance_;
        fields.mark = calibrated_ || knobs_.measuredFromStart ? kCalibratedMark : kStandardMark;
        // After an inserted second every line names one second less.
        const std::int64_t names = second - leapSecondsInserted_;
        std::string out;
        if (knobs_.leapWarning == 1 && leapSecondsInserted_ == 0 && startsMonth(names)) {
            // The flag is reset starting with 23:59:60.
            fields.leapWarning = 0;
            out = nistLineFor(names - 1, fields);
            out.replace(kSecondsAt, 2, "60");
            ++leapSecondsInserted_;
        } else {
            out = nistLineFor(names, fields);
        }
        out += kLineEnd;
        line_.send(out, lineStartOf(second), MarkAt{kMarkIndex, second});
        unechoedMarkAt_ = markOf(second);
    }
}

std::optional<std::int64_t> NistService::nextEvent() const {
    if (!started_) return std::nullopt;
    return lineStartOf(nextSecond_);
}

std::int64_t NistService::markOf(std::int64_t second) const { return second * kMicros - clockOffset_ - advance_; }

std::int64_t NistService::lineStartOf(std::int64_t second) const {
    return markOf(second) - static_cast<std::int64_t>(kMarkIndex) * line_.charMicros();
}

}  // namespace synclok
