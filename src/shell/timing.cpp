// Time-of-day windows that survive midnight, and the fixed pause with its
// Ctrl-S hold.
#include "shell/timing.h"

#include <algorithm>
#include <cmath>

#include "shell/ending.h"
#include "shell/shell.h"
#include "shell/text_forms.h"

namespace synclok {

double timeOfDay(Shell& sh) { return sh.clock.timeOfDay(); }

std::int64_t monotonicMicros(Shell& sh) { return sh.monotonic.nowMicros(); }

double roundedSeconds(double t) { return std::nearbyint(t); }

std::int32_t timeoutBase(double tod, int length) {
    auto t = static_cast<std::int32_t>(roundedSeconds(tod));
    if (t + length >= 86400) return t - 86400;
    return t;
}

std::int32_t timeoutBase(Shell& sh, int length) { return timeoutBase(timeOfDay(sh), length); }

double windowTime(std::int32_t start, double tod) {
    // Before midnight has passed since the window opened, the clock still
    // reads close to 86400; the second of margin covers the rounding of a
    // window opened in the last half second of the day.
    if (start <= 0 && tod >= start + 86399) return tod - 86400;
    // A window that did not reach midnight when it opened can still see
    // midnight pass when a pass of its loop is held up (a Ctrl-S hold, a
    // long wait for a key): a time of day far below the start means the day
    // rolled over, so the window has ended rather than having a day to go.
    if (start > 43200 && tod < start - 43200) return tod + 86400;
    return tod;
}

std::int64_t microsUntil(double deadline, double now) {
    if (now >= deadline) return 0;
    return std::min<std::int64_t>(static_cast<std::int64_t>((deadline - now) * 1e6) + 1000, kMicros);
}

void timedWait(Shell& sh, int length, bool keysEnabled, double pauseValue) {
    std::int32_t deadline = timeoutBase(sh, length) + length;
    while (deadline > static_cast<std::int32_t>(windowTime(deadline - length, roundedSeconds(timeOfDay(sh))))) {
        // The window ends once the time of day rounds to its deadline, half
        // a second before it; only a key can matter sooner.
        sh.idleFor(microsUntil(deadline - 0.5, windowTime(deadline - length, timeOfDay(sh))));
        if (!keysEnabled) continue;
        std::string k = sh.screen().pollKey();
        if (k.size() == 1 && k[0] == key::kCtrlS) {
            ScreenBuffer& s = sh.screen();
            s.clear();
            s.locate(5, 5);
            s.print(numericText(static_cast<long long>(pauseValue)), true);
            waitForKey(sh);
        }
    }
}

std::string waitForKey(Shell& sh) {
    // Without a screen nobody can answer: the wait ends the run instead of
    // holding a timer's job for ever.
    if (sh.rules.noScreen) throw Jump{endUnattendedRun(sh, "a key was needed and there is no screen")};
    for (;;) {
        std::string k = sh.screen().pollKey();
        if (!k.empty()) return k;
        sh.idleFor(kMicros);
    }
}


}  // namespace synclok
