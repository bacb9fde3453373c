// adjtimex with no modes: a read of the kernel clock's state.
#include "platform/kernel_clock.h"

#include <cerrno>

#include <sys/timex.h>

namespace synclok {

KernelClockState kernelClockStateOf(int status) {
    KernelClockState s;
    s.status = status;
    s.disciplined = (status & STA_UNSYNC) == 0;
    return s;
}

KernelClockState readKernelClockState() {
    timex tx{};
    tx.modes = 0;  // read only: any other mode would change the clock
    if (::adjtimex(&tx) < 0) {
        KernelClockState s;
        s.err = errno;
        return s;
    }
    return kernelClockStateOf(tx.status);
}

}  // namespace synclok
