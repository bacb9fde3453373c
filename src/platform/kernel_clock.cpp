// adjtimex with no modes: a read of the kernel clock's state.
#include "platform/kernel_clock.h"

#include <cerrno>

#include <sys/timex.h>

namespace synclok {
namespace {

// A clock whose error bound has grown to a second is no longer held by
// anyone worth trusting over a call.
constexpr long kSynchronizedMaxErrorMicros = 1'000'000;

}  // namespace

KernelClockState kernelClockStateOf(int status) {
    KernelClockState s;
    s.status = status;
    s.disciplined = (status & STA_UNSYNC) == 0;
    return s;
}

KernelClockState kernelClockStateOf(int clockState, int status, long maxErrorMicros) {
    KernelClockState s = kernelClockStateOf(status);
    s.timeError = clockState == TIME_ERROR;
    s.maxErrorMicros = maxErrorMicros;
    return s;
}

bool keptSynchronized(const KernelClockState& state) {
    return state.err == 0 && !state.timeError && state.disciplined &&
           state.maxErrorMicros < kSynchronizedMaxErrorMicros;
}

KernelClockState readKernelClockState() {
    timex tx{};
    tx.modes = 0;  // read only: any other mode would change the clock
    const int clockState = ::adjtimex(&tx);
    if (clockState < 0) {
        KernelClockState s;
        s.err = errno;
        return s;
    }
    return kernelClockStateOf(clockState, tx.status, tx.maxerror);
}

}  // namespace synclok
