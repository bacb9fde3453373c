// The kernel's clock discipline state, read only.
//
// A time daemon that disciplines the clock keeps the kernel's STA_UNSYNC
// flag clear; a step of ours would then fight it. The state is read with
// adjtimex and no modes, which changes nothing and needs no privilege.
#pragma once

#include <string>

namespace synclok {

struct KernelClockState {
    bool disciplined = false;  // STA_UNSYNC clear: a daemon keeps the clock
    int status = 0;            // the kernel's STA_* flags
    int err = 0;               // 0, or the errno when the state could not be read
};

// The state that the kernel's status flags say.
KernelClockState kernelClockStateOf(int status);

KernelClockState readKernelClockState();

}  // namespace synclok
