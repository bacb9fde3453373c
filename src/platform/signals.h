// Termination signals turned into a flag the main loop looks at.
//
// SIGINT, SIGTERM, SIGHUP and SIGQUIT must not kill the program mid-screen: the
// terminal has to be restored and the modem hung up first. The handlers only
// note the signal; the event loop sees it on its next pass and unwinds the
// program by an exception, so every cleanup runs in ordinary code. Installed
// before curses starts, so curses keeps its hands off these signals.
#pragma once

namespace synclok {

// Installs the flag-setting handlers (without SA_RESTART, so a waiting
// poll() returns at once) and ignores SIGPIPE.
void installTerminationHandlers();

// The number of the termination signal that arrived last, or 0.
int pendingSignal();

// Forgets a noted signal, for a caller that has dealt with it.
void clearPendingSignal();

// A descriptor that turns readable after each window resize (SIGWINCH), so
// a wait in poll() learns of a resize that came while it was not waiting.
// The handler that was installed before (curses') still runs first.
// Installed on the first call; -1 if no pipe could be made.
int resizeNotifierFd();
// Empties the notifier after its readiness was seen.
void drainResizeNotifier();

}  // namespace synclok
