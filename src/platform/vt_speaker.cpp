// KDMKTONE works only on a Linux virtual console; on anything else the
// ioctl fails and the speaker stays silent.
#include "platform/speaker.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace synclok {

VtSpeaker::VtSpeaker() {
    int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    // KDGKBTYPE succeeds only on a virtual console.
    char type = 0;
    if (ioctl(fd, KDGKBTYPE, &type) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

VtSpeaker::~VtSpeaker() {
    if (fd_ >= 0) ::close(fd_);
}

void VtSpeaker::tone(int frequencyHz, int durationMs) {
    if (fd_ < 0 || frequencyHz <= 0) return;
    // KDMKTONE: low 16 bits the timer count, high 16 bits the length in ms.
    unsigned long count = 1193182UL / static_cast<unsigned long>(frequencyHz);
    ioctl(fd_, KDMKTONE, (static_cast<unsigned long>(durationMs) << 16) | (count & 0xFFFF));
}

}  // namespace synclok
