// The kernel's clock discipline state, read only.
//
// A time daemon that disciplines the clock keeps the kernel's STA_UNSYNC
// flag clear; a step of ours would then fight it. The state is read with
// adjtimex and no modes, which changes nothing and needs no privilege.
#pragma once

#include <string>

namespace synclok {

struct KernelClockState {
    bool disciplined = false;    // STA_UNSYNC clear: a daemon keeps the clock
    int status = 0;              // the kernel's STA_* flags
    bool timeError = false;      // adjtimex answered TIME_ERROR
    long maxErrorMicros = 0;     // the kernel's bound on the clock's error
    int err = 0;                 // 0, or the errno when the state could not be read
};

// The state that the kernel's status flags say.
KernelClockState kernelClockStateOf(int status);
// The state of a whole adjtimex answer: its return value (TIME_OK,
// TIME_ERROR, ...), the status flags and maxerror in microseconds.
KernelClockState kernelClockStateOf(int clockState, int status, long maxErrorMicros);

// Another source keeps the clock synchronized now: the kernel does not
// report TIME_ERROR, STA_UNSYNC is clear and the error bound is under a
// second. The bound grows while nobody updates it, so a daemon that
// stopped shows here within a while; esterror is left as last set and
// proves nothing.
bool keptSynchronized(const KernelClockState& state);

KernelClockState readKernelClockState();

}  // namespace synclok
