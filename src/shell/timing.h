// Time of day and timed waits.
//
// Every wait is a polling loop over the computer's time of day that calls
// idle() once per pass. A window is opened with timeoutBase so that it runs
// its full length even when midnight falls inside it.
#pragma once

#include <cstdint>
#include <string>

namespace synclok {

class Shell;

// Seconds since the computer's midnight, fractional.
double timeOfDay(Shell& sh);
// The monotonic clock in microseconds: what the setting moment and the
// countdown to it are measured on, untouched by any set of the clock.
std::int64_t monotonicMicros(Shell& sh);
// Rounded to the nearest second, halves to even.
double roundedSeconds(double t);

// Start second of a window of length seconds: 0 or negative when the
// window reaches midnight.
std::int32_t timeoutBase(double timeOfDay, int length);
std::int32_t timeoutBase(Shell& sh, int length);
// The present time of a window that started at start, for comparison with
// its deadline (start + length).
double windowTime(std::int32_t start, double timeOfDay);

// How long a pass of a window's loop may wait when now (its windowTime)
// must reach deadline: the time left and a millisecond, so the pass that
// sees the window end is the one that wakes, and at most a second, the
// longest a pass waits. Keys and serial bytes still end the wait at once.
std::int64_t microsUntil(double deadline, double now);

// Waits length seconds (between length - 1 and length); with keys enabled,
// Ctrl-S clears the screen, shows pauseValue and holds until a key.
void timedWait(Shell& sh, int length, bool keysEnabled, double pauseValue);

// Polls the keyboard until a key arrives.
std::string waitForKey(Shell& sh);


}  // namespace synclok
