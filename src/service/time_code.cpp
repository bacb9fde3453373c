// What a time line says, in terms common to every service.
#include "service/time_code.h"

namespace synclok {

double markCorrectionSeconds(const TimeCode& code, std::optional<double> enteredLineDelaySeconds) {
    switch (code.markKind) {
        case MarkKind::Measured: return 0;
        case MarkKind::Assumed:
            return enteredLineDelaySeconds.value_or(static_cast<double>(code.defaultLineDelayMicros) / 1e6) -
                   static_cast<double>(code.advanceMicros) / 1e6;
        case MarkKind::Published: break;
    }
    return enteredLineDelaySeconds.value_or(0);
}

double lineDelayUsedSeconds(const TimeCode& code, std::optional<double> enteredLineDelaySeconds) {
    if (code.markKind != MarkKind::Published && (code.calibrated() || !enteredLineDelaySeconds))
        return static_cast<double>(code.advanceMicros) / 1e6;
    return enteredLineDelaySeconds.value_or(0);
}

}  // namespace synclok
