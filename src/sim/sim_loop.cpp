// Fake time moving from event to event.
#include "sim/sim_loop.h"

#include <algorithm>
#include <csignal>
#include <limits>

namespace synclok {
namespace {
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
}  // namespace

ScriptedKeys& ScriptedKeys::after(double seconds, std::string key) {
    entries_.push_back(Entry{std::move(key), static_cast<std::int64_t>(seconds * 1e6), {}, -1, {}});
    return *this;
}

ScriptedKeys& ScriptedKeys::when(std::string text, std::string key, double delaySeconds) {
    entries_.push_back(Entry{std::move(key), static_cast<std::int64_t>(delaySeconds * 1e6), std::move(text), -1, {}});
    return *this;
}

ScriptedKeys& ScriptedKeys::look(double seconds, std::function<void()> action) {
    entries_.push_back(Entry{{}, static_cast<std::int64_t>(seconds * 1e6), {}, -1, std::move(action)});
    return *this;
}

ScriptedKeys& ScriptedKeys::lookWhen(std::string text, std::function<void()> action) {
    entries_.push_back(Entry{{}, 0, std::move(text), -1, std::move(action)});
    return *this;
}

std::int64_t ScriptedKeys::deliver(std::int64_t now, ScreenBuffer& screen) {
    if (lastDelivery_ < 0) lastDelivery_ = now;
    while (!entries_.empty()) {
        Entry& e = entries_.front();
        if (e.dueAt < 0) {
            if (e.text.empty())
                e.dueAt = lastDelivery_ + e.delayMicros;
            // A screen condition counts only once the keys before it were
            // read: the screen that showed the text may still be up.
            else if (!screen.keyWaiting() && screen.contains(e.text))
                e.dueAt = now + e.delayMicros;
            else
                return kNever;
        }
        if (e.dueAt > now) return e.dueAt;
        Entry due = std::move(e);
        entries_.pop_front();
        lastDelivery_ = now;
        if (due.action)
            due.action();
        else if (due.key == std::string(1, key::kCtrlC) && !screen.ctrlCTyped())
            // What the terminal's line discipline makes of it.
            throw Terminated{SIGINT};
        else if (!due.key.empty())  // an empty key only marks a moment
            screen.pushKey(std::move(due.key));
    }
    return kNever;
}

void SimLoop::idleFor(std::int64_t maxMicros) {
    std::int64_t now = time_.nowMicros();
    if (start_ < 0) start_ = now;
    if (now - start_ > limitMicros_) throw SimTimeLimit("scenario ran past its fake-time limit");
    ++passes_;
    std::int64_t keyDue = keys_.deliver(now, screen_);
    // Keys already queued, or due by now, are read within a short pass, as
    // a live loop returns to its caller before it waits again.
    if (screen_.keyWaiting()) maxMicros = std::min(maxMicros, kIdleMicros);
    std::int64_t next = now + std::max<std::int64_t>(maxMicros, 1);
    if (auto e = serial_.nextEvent()) next = std::min(next, std::max(*e, now + 1));
    if (keyDue != kNever) next = std::min(next, std::max(keyDue, now + 1));
    time_.advanceTo(next);
    serial_.pump();
    keys_.deliver(time_.nowMicros(), screen_);
}

}  // namespace synclok
