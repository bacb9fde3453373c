// RTC_SET_TIME on the RTC device.
#include "platform/hardware_clock.h"

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/runtime_error.h"
#include "platform/time_source.h"

namespace synclok {

rtc_time rtcTimeOf(std::int64_t utcMicros) {
    // Round half up, with floor division for times before the epoch.
    std::int64_t shifted = utcMicros + kMicros / 2;
    std::int64_t sec = shifted / kMicros;
    if (shifted % kMicros < 0) --sec;
    const time_t t = static_cast<time_t>(sec);
    tm b{};
    ::gmtime_r(&t, &b);
    rtc_time r{};
    r.tm_sec = b.tm_sec;
    r.tm_min = b.tm_min;
    r.tm_hour = b.tm_hour;
    r.tm_mday = b.tm_mday;
    r.tm_mon = b.tm_mon;
    r.tm_year = b.tm_year;
    r.tm_wday = b.tm_wday;
    r.tm_yday = b.tm_yday;
    r.tm_isdst = 0;
    return r;
}

void writeHardwareClock(std::int64_t utcMicros, const std::string& device) {
    const int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        throw RuntimeError(deviceErrorNumber(err), osCause(device, err));
    }
    const rtc_time r = rtcTimeOf(utcMicros);
    const int rc = ::ioctl(fd, RTC_SET_TIME, &r);
    const int err = errno;
    ::close(fd);
    if (rc < 0) throw RuntimeError(deviceErrorNumber(err), osCause(device, err));
}

}  // namespace synclok
