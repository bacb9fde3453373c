// The bounds of a call and of an unattended run, from the service's row
// and the waits table.
#include "modem/call_limits.h"

#include <algorithm>

#include "platform/time_source.h"
#include "shell/waits.h"

namespace synclok {

int callSecondsNeeded(const Service& service, int marks) {
    const int measuring = service.echoesMark ? waits::kCalibrationWait : 0;
    return service.secondsToFirstLine + measuring + std::max(marks, 1) + kCallLimitSlackSeconds;
}

int mostMarksInACall(const Service& service) {
    return std::max(0, service.callLimitSeconds - callSecondsNeeded(service, 0) + 1);
}

std::string marksDoNotFit(const Service& service, int marks, const std::string& asked) {
    const int needed = callSecondsNeeded(service, marks);
    if (needed <= service.callLimitSeconds) return {};
    std::string text = asked + " cannot fit in a call to --service=" + std::string(service.name) + ": " +
                       std::string(service.owner) + " service keeps a call " +
                       std::to_string(service.callLimitSeconds) + " s, and " + std::to_string(marks) +
                       " marks need " + std::to_string(needed) + " s (" +
                       std::to_string(service.secondsToFirstLine) + " s to the first line, ";
    if (service.echoesMark) text += std::to_string(waits::kCalibrationWait) + " s for the measured marks, ";
    text += "a mark a second, " + std::to_string(kCallLimitSlackSeconds) + " s spare); at most " +
            std::to_string(mostMarksInACall(service)) + " fit";
    return text;
}

int tryBoundSeconds(const Service& service) {
    using namespace waits;
    const int settle = static_cast<int>((kSettleLimitMicros + kMicros - 1) / kMicros);
    const int flush = kFlushWindow + kFlushSettle;
    // Wake-up and set-up: each answer read to its limit, then flushed.
    const int setUp = 2 * (kCommandAnswerLimit + flush);
    // The dial's echo, then the carrier window, a flush under way at its end.
    const int dial = kCommandAnswerLimit + kCarrierWindow + flush;
    // The call to its limit, then the hang-up's flush and the pause before a
    // redial; a try that got no carrier shows its notice for less.
    const int call = service.callLimitSeconds + flush + std::max(kRedialPause, kNoticePause);
    return settle + setUp + dial + call;
}

int unattendedRunBoundSeconds(const Service& service, int tries, int marks) {
    // A feed hands on its samples a second apart once the marks are in.
    return waits::kTitlePause + std::max(tries, 1) * tryBoundSeconds(service) + waits::kLongestCountdown +
           std::max(marks, 1);
}

}  // namespace synclok
