// The hardware clock (RTC), written after the system clock was stepped, so
// that the next boot starts from the corrected time.
//
// The RTC keeps UTC and whole seconds. Only the program's real platform
// writes it; nothing under test does.
#pragma once

#include <cstdint>
#include <string>

#include <linux/rtc.h>

namespace synclok {

inline constexpr const char* kHardwareClockDevice = "/dev/rtc0";

// The broken-down UTC time for the RTC, rounded to the nearest second.
rtc_time rtcTimeOf(std::int64_t utcMicros);

// Sets the RTC on device to utcMicros; throws RuntimeError with the device
// and the reason when it cannot.
void writeHardwareClock(std::int64_t utcMicros, const std::string& device = kHardwareClockDevice);

}  // namespace synclok
