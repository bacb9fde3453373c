// One bell a second from the line.
#include "shell/bell_limit.h"

#include "platform/time_source.h"

namespace synclok {

namespace {
constexpr std::int64_t kBellInterval = kMicros;
}  // namespace

bool BellLimit::mayRing(std::int64_t nowMicros) {
    if (rangAt_ && nowMicros >= *rangAt_ && nowMicros - *rangAt_ < kBellInterval) return false;
    rangAt_ = nowMicros;
    return true;
}

std::string BellLimit::ringable(std::string_view text, std::int64_t nowMicros) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text)
        if (ch != kBell || mayRing(nowMicros)) out += ch;
    return out;
}

}  // namespace synclok
