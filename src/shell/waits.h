// Every fixed wait and time-out of the program, in one table.
//
// Whole seconds go to timeoutBase/timedWait/readCallLine, which count in
// seconds of the time of day; the few waits shorter than a second are kept
// here too, in microseconds of the monotonic clock.
#pragma once

#include <cstdint>

namespace synclok::waits {

// ---- In seconds ---------------------------------------------------------

// How long the title screen stays before the program goes on.
inline constexpr int kTitlePause = 3;
// How long a notice that needs no answer stays (a failed dial, "Modem not
// Responding" in an automatic run) before the program goes on.
inline constexpr int kNoticePause = 5;
// How long the answer to the capture file's question stays on the screen.
inline constexpr int kAnswerPause = 5;
// How long a modem may take to answer a set-up or dial command (its echo).
inline constexpr int kCommandSilence = 3;
// However its bytes drip, a modem's answer to a command is read no longer
// than this: a modem that never ends its line cannot hold the run.
inline constexpr int kCommandAnswerLimit = 10;
// How long one try waits for the carrier after dialing; a try ended early
// by the modem's answer still waits this long before the next dial.
inline constexpr int kCarrierWindow = 60;
// How long the service may take to sign on, to acknowledge the caller's
// identification, and to send its first time line.
inline constexpr int kPhaseWindow = 20;
// How long a line from the service may stay silent before the call counts
// as lost.
inline constexpr int kLineSilence = 30;
// How long a flush waits for the modem's answer to begin.
inline constexpr int kFlushWindow = 15;
// Once it began, how long the rest of the modem's answer is given to come.
inline constexpr int kFlushSettle = 2;
// How long a set on a service that measures the line delay waits for a
// measured mark, from the call's first time line, before it takes the
// default advance.
inline constexpr int kCalibrationWait = 10;
// The countdown to the next minute, at its longest (after the hang-up).
inline constexpr int kLongestCountdown = 60;
// How long an automatic run shows its result before it redials.
inline constexpr int kRedialPause = 2;

// ---- In microseconds ----------------------------------------------------

// How often carrier detect is asked for: it can only be asked, not waited
// on, and a line rings for seconds.
inline constexpr std::int64_t kCarrierPollMicros = 50'000;
// After a call, how long the line must be quiet before the next command,
// so the modem's report of the call's end is not read as its answer ...
inline constexpr std::int64_t kSettleQuietMicros = 300'000;
// ... and how long that settling may take at most.
inline constexpr std::int64_t kSettleLimitMicros = 3'000'000;

}  // namespace synclok::waits
